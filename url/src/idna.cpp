// UTS #46 processing and ToASCII (Unicode IDNA Compatibility Processing,
// sections 4 and 4.2) with the URL Standard's options; the Bidi rule of
// RFC 5893 section 2 and the ContextJ rules of RFC 5892 appendix A.1/A.2;
// Punycode of RFC 3492; NFC of UAX #15. Table data: idna_data.hpp.
#include "idna.hpp"

#include <algorithm>
#include <climits>
#include <vector>

#include "idna_data.hpp"
#include "mistlane/utf8.hpp"

namespace mistlane::url::detail {
namespace {

namespace data = idna_data;

thread_local std::uint64_t t_idna_uses = 0;

// Scratch buffers reused by every call on a thread, so that a host costs no
// allocation once the buffers have grown to its size.
struct scratch {
    std::u32string text;     // the mapped, then normalised domain
    std::u32string decoded;  // one "xn--" label decoded
    std::u32string work;     // normalisation's working copy
    std::u32string label;    // a decoded label as normalised, to compare
    std::u32string labels;   // the domain again, "xn--" labels decoded
};
scratch& buffers() {
    thread_local scratch s;
    return s;
}

// Hangul syllables (Unicode section 3.12).
constexpr char32_t s_base = 0xAC00, l_base = 0x1100, v_base = 0x1161, t_base = 0x11A7;
constexpr char32_t l_count = 19, v_count = 21, t_count = 28, n_count = v_count * t_count, s_count = l_count * n_count;

constexpr char32_t zwnj = 0x200C, zwj = 0x200D;
constexpr std::uint8_t virama = 9;

std::uint8_t ccc(char32_t cp) noexcept { return cp < 0x300 ? 0 : data::ccc_of(data::lookup(cp)); }

// The primary composite of a starter and the next character, or 0.
char32_t compose(char32_t a, char32_t b) noexcept {
    if (a >= l_base && a < l_base + l_count && b >= v_base && b < v_base + v_count) {
        return s_base + ((a - l_base) * v_count + (b - v_base)) * t_count;
    }
    if (a >= s_base && a < s_base + s_count && (a - s_base) % t_count == 0 && b > t_base && b < t_base + t_count) {
        return a + (b - t_base);
    }
    const std::uint64_t key = (static_cast<std::uint64_t>(a) << 21) | b;
    const auto* end = data::composition_keys + data::composition_count;
    const auto* it = std::lower_bound(data::composition_keys, end, key);
    return it != end && *it == key ? data::composition_values[it - data::composition_keys] : 0;
}

// Whether `s` is in NFC for certain (NFC_Quick_Check yes throughout and the
// combining classes in canonical order); false means "maybe not".
bool quick_nfc(std::u32string_view s) noexcept {
    std::uint8_t last = 0;
    for (char32_t cp : s) {
        if (cp < 0x300) {
            last = 0;
            continue;
        }
        const auto& e = data::lookup(cp);
        const std::uint8_t c = data::ccc_of(e);
        if (data::nfc_qc_of(e) != 0 || (c != 0 && last > c)) return false;
        last = c;
    }
    return true;
}

void normalize(std::u32string& s, std::u32string& work) {
    // Canonical decomposition.
    work.clear();
    for (char32_t cp : s) {
        if (cp < 0xC0) {  // nothing below U+00C0 decomposes
            work.push_back(cp);
        } else if (cp >= s_base && cp < s_base + s_count) {
            const char32_t i = cp - s_base;
            work.push_back(l_base + i / n_count);
            work.push_back(v_base + (i % n_count) / t_count);
            if (i % t_count) work.push_back(t_base + i % t_count);
        } else {
            const auto& e = data::lookup(cp);
            std::uint32_t seq = e.seq;
            if (data::status_of(e) == data::mapped) {
                // The entry holds the mapping; the decomposition is listed
                // apart (such text fails validation anyway, but stays NFC).
                const auto* keys = data::mapped_decomposition_keys;
                const auto* end = keys + data::mapped_decomposition_count;
                const auto* it = std::lower_bound(keys, end, cp);
                seq = it != end && *it == cp ? data::mapped_decomposition_seqs[it - keys] : 0;
            }
            if (data::seq_size(seq) != 0) {
                work.append(data::seq_of(seq), data::seq_size(seq));
            } else {
                work.push_back(cp);
            }
        }
    }
    // Canonical ordering: a stable sort of each run of non-starters. The
    // usual run is a mark or two, sorted in place; a long one (a page can
    // send thousands of marks on one letter) goes to std::stable_sort, as
    // sorting it in place costs the square of its length.
    constexpr std::size_t short_run = 16;
    const auto by_class = [](char32_t a, char32_t b) { return ccc(a) < ccc(b); };
    for (std::size_t i = 0; i < work.size();) {
        if (ccc(work[i]) == 0) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < work.size() && ccc(work[end]) != 0) ++end;
        if (end - i > short_run) {
            std::stable_sort(work.begin() + static_cast<std::ptrdiff_t>(i),
                             work.begin() + static_cast<std::ptrdiff_t>(end), by_class);
        } else {
            for (std::size_t k = i + 1; k < end; ++k) {
                for (std::size_t j = k; j > i && by_class(work[j], work[j - 1]); --j) std::swap(work[j], work[j - 1]);
            }
        }
        i = end;
    }
    // Canonical composition. `last` is the class of the last character kept
    // after the starter, -1 when there is none: a character is blocked from
    // the starter when something between has class 0 or one not below its.
    std::size_t out = 0;
    std::size_t starter = SIZE_MAX;
    int last = -1;
    for (std::size_t i = 0; i < work.size(); ++i) {
        const char32_t cp = work[i];
        const std::uint8_t c = ccc(cp);
        if (starter != SIZE_MAX && (last == -1 || (last != 0 && last < c))) {
            if (const char32_t composite = compose(work[starter], cp)) {
                work[starter] = composite;
                continue;
            }
        }
        if (c == 0) {
            starter = out;
            last = -1;
        } else {
            last = c;
        }
        work[out++] = cp;
    }
    work.resize(out);
    s.swap(work);
}

using data::bidi_class;

bool is_any(bidi_class b, std::initializer_list<bidi_class> set) {
    return std::find(set.begin(), set.end(), b) != set.end();
}

// RFC 5893 section 2, rules 1 to 6, for one non-empty label.
bool bidi_rule_holds(std::u32string_view label) {
    using namespace data;
    const bidi_class first = bidi_of(lookup(label.front()));
    const bool rtl = first == bidi_R || first == bidi_AL;
    if (!rtl && first != bidi_L) return false;
    bool en = false, an = false;
    bidi_class end = first;  // the class of the last character that is not NSM
    for (char32_t cp : label) {
        const bidi_class b = bidi_of(lookup(cp));
        if (rtl) {
            if (!is_any(b,
                        {bidi_R, bidi_AL, bidi_AN, bidi_EN, bidi_ES, bidi_CS, bidi_ET, bidi_ON, bidi_BN, bidi_NSM})) {
                return false;
            }
        } else if (!is_any(b, {bidi_L, bidi_EN, bidi_ES, bidi_CS, bidi_ET, bidi_ON, bidi_BN, bidi_NSM})) {
            return false;
        }
        en |= b == bidi_EN;
        an |= b == bidi_AN;
        if (b != bidi_NSM) end = b;
    }
    if (rtl) return is_any(end, {bidi_R, bidi_AL, bidi_EN, bidi_AN}) && !(en && an);
    return end == bidi_L || end == bidi_EN;
}

// RFC 5892 appendix A.1 (ZERO WIDTH NON-JOINER) and A.2 (ZERO WIDTH JOINER).
bool joiner_allowed(std::u32string_view label, std::size_t i) {
    using namespace data;
    if (i > 0 && ccc(label[i - 1]) == virama) return true;
    if (label[i] == zwj) return false;
    // (Joining_Type:{L,D})(Joining_Type:T)*\u200C(Joining_Type:T)*(Joining_Type:{R,D})
    std::size_t j = i;
    joining_type before = joining_U;
    while (j > 0) {
        before = joining_of(lookup(label[--j]));
        if (before != joining_T) break;
    }
    if (before != joining_L && before != joining_D) return false;
    joining_type after = joining_U;
    for (std::size_t k = i + 1; k < label.size(); ++k) {
        after = joining_of(lookup(label[k]));
        if (after != joining_T) break;
    }
    return after == joining_R || after == joining_D;
}

// The validity criteria (UTS #46 section 4.1) except the Bidi rule, which
// needs the whole domain. `decoded`: the label came from Punycode, so its
// normalisation is checked too.
bool label_is_valid(std::u32string_view label, bool decoded, std::u32string& copy, std::u32string& work) {
    if (label.empty()) return true;
    if (decoded) {
        if (!quick_nfc(label)) {
            copy.assign(label);
            normalize(copy, work);
            if (copy != label) return false;
        }
        // CheckHyphens is false: a decoded label must still not look encoded.
        if (label.size() >= 4 && label.substr(0, 4) == U"xn--") return false;
    }
    if (data::is_mark(data::lookup(label.front()))) return false;
    bool joiners = false;
    for (char32_t cp : label) {
        if (cp == '.') return false;
        if (cp < 0x80) {
            // ASCII is valid with UseSTD3ASCIIRules false, but upper case is
            // mapped (only a decoded label can hold it).
            if (cp >= 'A' && cp <= 'Z') return false;
            continue;
        }
        const auto s = data::status_of(data::lookup(cp));
        if (s != data::valid && s != data::deviation) return false;
        joiners |= cp == zwnj || cp == zwj;
    }
    if (joiners) {
        for (std::size_t i = 0; i < label.size(); ++i) {
            if ((label[i] == zwnj || label[i] == zwj) && !joiner_allowed(label, i)) return false;
        }
    }
    return true;
}

}  // namespace

std::uint64_t idna_uses() noexcept { return t_idna_uses; }
void note_idna_use() noexcept { ++t_idna_uses; }

void nfc(std::u32string& s) {
    if (quick_nfc(s)) return;
    std::u32string work;
    normalize(s, work);
}

namespace {

// Puts the decoded code points into `out` after its first `first` code
// points (which hold the label's basic code points after them already),
// each at the index it was inserted at. A few are inserted one by one; many
// are placed from the last to the first, each into the free slot of its
// index (a Fenwick tree counts the free slots), and the basic code points
// fill the slots left, in order.
void place_decoded(const std::vector<std::pair<std::uint32_t, char32_t>>& inserted, std::size_t first,
                   std::u32string& out) {
    constexpr std::size_t few = 1024;
    if (inserted.size() <= few) {
        for (const auto& [index, cp] : inserted)
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(first + index), cp);
        return;
    }
    const std::size_t basic = out.size() - first;
    const std::size_t total = basic + inserted.size();
    thread_local std::vector<std::uint32_t> tree;  // free slots, Fenwick
    thread_local std::u32string placed;
    struct release_long {
        ~release_long() {
            if (tree.capacity() > 4096) std::vector<std::uint32_t>().swap(tree);
            if (placed.capacity() > 4096) std::u32string().swap(placed);
        }
    } released;
    tree.assign(total + 1, 0);
    for (std::size_t k = 1; k <= total; ++k) tree[k] = static_cast<std::uint32_t>(k & (~k + 1));
    placed.assign(total, 0);
    std::vector<bool> taken(total, false);
    std::size_t top = 1;
    while (top * 2 <= total) top *= 2;
    for (std::size_t r = inserted.size(); r-- > 0;) {
        // The free slot with `index` free slots before it.
        std::size_t slot = 0;
        std::uint32_t remaining = inserted[r].first + 1;
        for (std::size_t step = top; step > 0; step /= 2) {
            if (slot + step <= total && tree[slot + step] < remaining) {
                slot += step;
                remaining -= tree[slot];
            }
        }
        placed[slot] = inserted[r].second;
        taken[slot] = true;
        for (std::size_t k = slot + 1; k <= total; k += k & (~k + 1)) --tree[k];
    }
    std::size_t next_basic = first;
    for (std::size_t k = 0; k < total; ++k)
        if (!taken[k]) placed[k] = out[next_basic++];
    out.resize(first);
    out += placed;
}

// RFC 3492's parameters for Punycode.
constexpr std::uint32_t base = 36, tmin = 1, tmax = 26, skew = 38, damp = 700;

// The threshold of the digit at position k (a multiple of base).
constexpr std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
    return k <= bias ? tmin : (k >= bias + tmax ? tmax : k - bias);
}

// adapt(delta, numpoints, firsttime), RFC 3492 section 6.1: the next bias.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t count, bool first_delta) {
    delta = first_delta ? delta / damp : delta / 2;
    delta += delta / count;
    std::uint32_t k = 0;
    while (delta > ((base - tmin) * tmax) / 2) {
        delta /= base - tmin;
        k += base;
    }
    return k + (base - tmin + 1) * delta / (delta + skew);
}

// Writes delta as a generalized variable-length integer (section 6.3).
void write_delta(std::string& out, std::uint32_t delta, std::uint32_t bias) {
    auto digit = [](std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); };
    std::uint32_t q = delta;
    for (std::uint32_t k = base;; k += base) {
        const std::uint32_t t = threshold(k, bias);
        if (q < t) break;
        out.push_back(digit(t + (q - t) % (base - t)));
        q = (q - t) / (base - t);
    }
    out.push_back(digit(q));
}

}  // namespace

bool punycode_decode(std::string_view in, std::u32string& out) {
    const std::size_t first = out.size();
    std::size_t pos = 0;
    // The basic code points before the last delimiter; the delimiter itself
    // is taken only when something came before it (RFC 3492 section 6.2), so
    // a leading one is an invalid digit.
    if (const auto delim = in.rfind('-'); delim != std::string_view::npos && delim > 0) {
        for (std::size_t k = 0; k < delim; ++k) {
            const auto c = static_cast<unsigned char>(in[k]);
            if (c >= 0x80) return false;
            out.push_back(c);
        }
        pos = delim + 1;
    }
    // Where each code point goes: its index in the text as it was then, in
    // decoding order. Placed afterwards, so that a long label (a page's
    // address) does not move the whole text at each insertion.
    thread_local std::vector<std::pair<std::uint32_t, char32_t>> inserted;
    inserted.clear();
    struct release_long {
        ~release_long() {
            if (inserted.capacity() > 4096) std::vector<std::pair<std::uint32_t, char32_t>>().swap(inserted);
        }
    } released;
    std::size_t length = out.size() - first;
    std::uint32_t n = 128, i = 0, bias = 72;
    bool first_delta = true;
    while (pos < in.size()) {
        const std::uint32_t oldi = i;
        std::uint32_t w = 1;
        for (std::uint32_t k = base;; k += base) {
            if (pos >= in.size()) return false;
            const char c = in[pos++];
            std::uint32_t digit;
            if (c >= 'a' && c <= 'z') {
                digit = static_cast<std::uint32_t>(c - 'a');
            } else if (c >= 'A' && c <= 'Z') {
                digit = static_cast<std::uint32_t>(c - 'A');
            } else if (c >= '0' && c <= '9') {
                digit = static_cast<std::uint32_t>(c - '0') + 26;
            } else {
                return false;
            }
            if (digit > (UINT32_MAX - i) / w) return false;
            i += digit * w;
            const std::uint32_t t = threshold(k, bias);
            if (digit < t) break;
            if (w > UINT32_MAX / (base - t)) return false;
            w *= base - t;
        }
        if (length >= UINT32_MAX) return false;
        const auto count = static_cast<std::uint32_t>(length + 1);
        bias = adapt(i - oldi, count, first_delta);
        first_delta = false;
        if (i / count > UINT32_MAX - n) return false;
        n += i / count;
        i %= count;
        if (n > 0x10FFFF) return false;
        inserted.emplace_back(i, static_cast<char32_t>(n));
        ++length;
        ++i;
    }
    place_decoded(inserted, first, out);
    return true;
}

namespace {

// RFC 3492 section 6.3 as written: one walk over the label per distinct code
// point. Fastest for the short labels of real hosts.
bool encode_by_rfc_loop(std::u32string_view in, std::string& out) {
    std::uint32_t b = 0;
    for (char32_t c : in) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++b;
        }
    }
    if (b > 0) out.push_back('-');
    std::uint32_t n = 128, delta = 0, bias = 72, h = b;
    const auto length = static_cast<std::uint32_t>(in.size());
    bool first_delta = true;
    while (h < length) {
        std::uint32_t m = UINT32_MAX;
        for (char32_t c : in) {
            if (c >= n && c < m) m = c;
        }
        if ((m - n) > (UINT32_MAX - delta) / (h + 1)) return false;
        delta += (m - n) * (h + 1);
        n = m;
        for (char32_t c : in) {
            if (c < n && ++delta == 0) return false;
            if (c == n) {
                write_delta(out, delta, bias);
                bias = adapt(delta, h + 1, first_delta);
                first_delta = false;
                delta = 0;
                ++h;
            }
        }
        ++delta;
        ++n;
    }
    return true;
}

// The same output for a long label: the RFC's loop would walk it once per
// distinct code point, which a page's address with many distinct characters
// makes quadratic (seconds for one address). Here the code points are taken
// in order once, and the count of smaller ones between two positions comes
// from a Fenwick tree over the positions.
bool encode_by_positions(std::u32string_view in, std::string& out) {
    if (in.size() >= UINT32_MAX) return false;
    const auto length = static_cast<std::uint32_t>(in.size());

    // Kept per thread like the other scratch buffers; a long label's memory
    // is released afterwards.
    thread_local std::vector<std::uint32_t> handled;
    thread_local std::vector<std::pair<char32_t, std::uint32_t>> pending;
    struct release_long {
        ~release_long() {
            constexpr std::size_t keep = 4096;
            if (handled.capacity() > keep) std::vector<std::uint32_t>().swap(handled);
            if (pending.capacity() > keep) std::vector<std::pair<char32_t, std::uint32_t>>().swap(pending);
        }
    } released;
    // handled: a Fenwick tree over the positions, 1 where the code point is
    // below the one being encoded (the basic ones first).
    handled.assign(static_cast<std::size_t>(length) + 1, 0);
    const auto mark = [&](std::uint32_t pos) {
        for (std::uint32_t i = pos + 1; i <= length; i += i & (~i + 1)) ++handled[i];
    };
    const auto below = [&](std::uint32_t pos) {  // marked positions in [0, pos)
        std::uint64_t sum = 0;
        for (std::uint32_t i = pos; i > 0; i -= i & (~i + 1)) sum += handled[i];
        return sum;
    };
    // The other code points with their positions, in the order they are encoded.
    pending.clear();
    std::uint32_t b = 0;
    for (std::uint32_t j = 0; j < length; ++j) {
        const char32_t c = in[j];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            mark(j);
            ++b;
        } else {
            pending.emplace_back(c, j);
        }
    }
    std::sort(pending.begin(), pending.end());
    if (b > 0) out.push_back('-');

    std::uint32_t n = 128, delta = 0, bias = 72, h = b;
    bool first_delta = true;
    const auto emit = [&] {
        write_delta(out, delta, bias);
        bias = adapt(delta, h + 1, first_delta);
        first_delta = false;
        delta = 0;
        ++h;
    };
    // delta + count, false when it passes what 32 bits hold.
    const auto add = [&](std::uint64_t count) {
        if (count > UINT32_MAX - delta) return false;
        delta += static_cast<std::uint32_t>(count);
        return true;
    };

    for (std::size_t first = 0; first < pending.size();) {
        const char32_t m = pending[first].first;
        std::size_t last = first;
        while (last < pending.size() && pending[last].first == m) ++last;
        if ((m - n) > (UINT32_MAX - delta) / (h + 1)) return false;
        delta += (m - n) * (h + 1);
        n = m;
        // Each occurrence counts the smaller code points since the one before.
        std::uint64_t from = 0;
        for (std::size_t k = first; k < last; ++k) {
            const std::uint32_t pos = pending[k].second;
            if (!add(below(pos) - from)) return false;
            emit();
            from = below(pos + 1);
        }
        if (!add(below(length) - from)) return false;
        for (std::size_t k = first; k < last; ++k) mark(pending[k].second);
        ++delta;
        ++n;
        first = last;
    }
    return true;
}

}  // namespace

bool punycode_encode(std::u32string_view in, std::string& out) {
    // Up to this length the RFC's loop costs at most 64 x 64 steps.
    constexpr std::size_t short_label = 64;
    return in.size() <= short_label ? encode_by_rfc_loop(in, out) : encode_by_positions(in, out);
}

bool idna_to_ascii(std::string_view domain, bool be_strict, std::string& out) {
    auto& buf = buffers();
    // An unusually long domain does not keep its buffers' memory afterwards.
    struct trim {
        scratch& s;
        ~trim() {
            constexpr std::size_t keep = 4096;
            for (auto* b : {&s.text, &s.decoded, &s.work, &s.label, &s.labels}) {
                if (b->capacity() > keep) std::u32string().swap(*b);
            }
        }
    } trimmed{buf};
    std::u32string& text = buf.text;
    text.clear();

    // 1. Map: UTS #46 section 4 step 1, nontransitional. Disallowed code
    // points stay and fail validation below.
    for (std::size_t i = 0; i < domain.size();) {
        const auto b = static_cast<unsigned char>(domain[i]);
        if (b < 0x80) {
            text.push_back(b >= 'A' && b <= 'Z' ? static_cast<char32_t>(b + 32) : b);
            ++i;
            continue;
        }
        const utf8::decoded d = utf8::decode(domain, i);
        if (!d.valid) return false;
        i += d.length;
        const auto& e = data::lookup(d.code_point);
        switch (data::status_of(e)) {
        case data::mapped: text.append(data::seq_of(e), data::seq_size(e)); break;
        case data::ignored: break;
        default: text.push_back(d.code_point); break;
        }
    }

    // 2. Normalise.
    if (!quick_nfc(text)) normalize(text, buf.work);

    // 3 and 4. Break into labels; decode "xn--" labels; validate. The
    // domain is written again with the decoded labels in place of the
    // encoded ones (replacing each in `text` would move the rest of the
    // domain every time: a page's address with many labels cost seconds).
    bool bidi_domain = false;
    std::u32string& labels = buf.labels;
    labels.clear();
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(U'.', start);
        if (end == std::u32string::npos) end = text.size();
        std::u32string_view label(text.data() + start, end - start);
        bool decoded = false;
        if (label.size() >= 4 && label.substr(0, 4) == U"xn--") {
            std::string ascii;
            ascii.reserve(label.size() - 4);
            for (char32_t c : label.substr(4)) {
                if (c >= 0x80) return false;
                ascii.push_back(static_cast<char>(c));
            }
            buf.decoded.clear();
            if (!punycode_decode(ascii, buf.decoded) || buf.decoded.empty()) return false;
            if (std::all_of(buf.decoded.begin(), buf.decoded.end(), [](char32_t c) { return c < 0x80; })) {
                return false;
            }
            label = buf.decoded;
            decoded = true;
        }
        if (!label_is_valid(label, decoded, buf.label, buf.work)) return false;
        if (!bidi_domain) {
            for (char32_t cp : label) {
                if (cp < 0x590) continue;  // no R, AL or AN below the Hebrew block
                const auto b = data::bidi_of(data::lookup(cp));
                if (b == data::bidi_R || b == data::bidi_AL || b == data::bidi_AN) {
                    bidi_domain = true;
                    break;
                }
            }
        }
        if (start > 0) labels.push_back(U'.');
        labels.append(label);
        start = end + 1;
    }
    text.swap(labels);

    // The Bidi rule applies to every label of a domain that has a
    // right-to-left one.
    if (bidi_domain) {
        std::size_t s = 0;
        while (s <= text.size()) {
            std::size_t e = text.find(U'.', s);
            if (e == std::u32string::npos) e = text.size();
            if (e > s && !bidi_rule_holds(std::u32string_view(text.data() + s, e - s))) return false;
            s = e + 1;
        }
    }

    // 5. ToASCII: Punycode for each label that is not ASCII.
    const std::size_t first = out.size();
    start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(U'.', start);
        if (end == std::u32string::npos) end = text.size();
        const std::u32string_view label(text.data() + start, end - start);
        if (start > 0) out.push_back('.');
        if (std::all_of(label.begin(), label.end(), [](char32_t c) { return c < 0x80; })) {
            for (char32_t c : label) out.push_back(static_cast<char>(c));
        } else {
            out += "xn--";
            if (!punycode_encode(label, out)) return false;
        }
        start = end + 1;
    }

    // VerifyDnsLength: labels of 1 to 63 octets and at most 253 in all, the
    // root label (an empty last one) and its dot not counted.
    if (be_strict) {
        std::string_view ascii(out.data() + first, out.size() - first);
        if (!ascii.empty() && ascii.back() == '.') ascii.remove_suffix(1);
        if (ascii.empty() || ascii.size() > 253) return false;
        std::size_t s = 0;
        while (s <= ascii.size()) {
            std::size_t e = ascii.find('.', s);
            if (e == std::string_view::npos) e = ascii.size();
            if (e == s || e - s > 63) return false;
            s = e + 1;
        }
    }
    return true;
}

}  // namespace mistlane::url::detail
