// Which origin a page has, and which page address a bridge call may carry:
// one rule for every back end and for every use (local-content responses,
// bridge calls, kept permission answers).
#pragma once

#include <string>
#include <string_view>

namespace mistlane::shell {

// The origin of `page_address` as the URL Standard serialises it; "null" for
// an opaque origin and for an address that does not parse (an empty one
// included). A page on the local-content origin itself (`local_plain`,
// `local_secure`: the back end's origins, no trailing slash; either may be
// empty) gets that origin: the engines treat the back end's own scheme as a
// tuple origin, where the URL Standard sees an opaque one.
std::string page_origin(std::string_view page_address, std::string_view local_plain, std::string_view local_secure);

// The page address a bridge call of the top-level document carries, when the
// back end learns the sending document's address (`sender`, as the shell's
// own script world saw it) apart from the web view's current one
// (`current`, as the engine reports it when the call arrives). The top
// document may have been replaced in between (a page that sends and then
// navigates elsewhere): unless both have the same origin, the call carries
// no address, so a navigation never lends a page more rights.
std::string trusted_page_address(std::string_view sender, std::string_view current, std::string_view local_plain,
                                 std::string_view local_secure);

}  // namespace mistlane::shell
