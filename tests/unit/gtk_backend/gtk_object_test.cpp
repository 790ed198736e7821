// Ownership of GObject references and the origin rule, without a display.
#include <gtest/gtest.h>

#include <string>

#include "gtk_backend.hpp"
#include "gtk_object.hpp"

namespace mistlane::shell::gtk {
namespace {

unsigned refcount(gpointer object) { return G_OBJECT(object)->ref_count; }

TEST(GobjectPtr, AdoptTakesOverAndReleasesOneReference) {
    GObject* raw = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    g_object_ref(raw);  // the test's own, to watch the count
    {
        auto owned = adopt(raw);
        EXPECT_EQ(owned.get(), raw);
        EXPECT_EQ(refcount(raw), 2u);
    }
    EXPECT_EQ(refcount(raw), 1u);
    g_object_unref(raw);
}

TEST(GobjectPtr, RefAddsAReferenceToABorrowedPointer) {
    GObject* raw = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    {
        auto shared = ref(raw);
        EXPECT_EQ(refcount(raw), 2u);
    }
    EXPECT_EQ(refcount(raw), 1u);
    g_object_unref(raw);
}

TEST(GobjectPtr, AdoptSinksAFloatingReference) {
    // GInitiallyUnowned starts floating, as a new widget does.
    GObject* raw = G_OBJECT(g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr));
    ASSERT_TRUE(g_object_is_floating(raw));
    g_object_ref(raw);  // watcher
    {
        auto owned = adopt(raw);
        EXPECT_FALSE(g_object_is_floating(raw));
        EXPECT_EQ(refcount(raw), 2u);
    }
    EXPECT_EQ(refcount(raw), 1u);
    g_object_unref(raw);
}

TEST(GobjectPtr, ReleaseHandsTheReferenceBack) {
    GObject* raw = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    auto owned = adopt(raw);
    GObject* back = owned.release();
    EXPECT_FALSE(owned);
    EXPECT_EQ(back, raw);
    EXPECT_EQ(refcount(raw), 1u);
    g_object_unref(back);
}

TEST(GobjectPtr, NullIsEmpty) {
    auto none = adopt<GObject>(nullptr);
    EXPECT_FALSE(none);
    auto also = ref<GObject>(nullptr);
    EXPECT_FALSE(also);
}

TEST(OriginOf, SchemeHostAndPortAsWebKitComputesThem) {
    struct row {
        const char* name;
        const char* uri;
        std::string origin;
    };
    const row rows[] = {
        {"local-content origin", "mistlane://localhost/", "mistlane://localhost"},
        {"local-content page with query", "mistlane://localhost/index.html?x=1#y", "mistlane://localhost"},
        {"http with port", "http://127.0.0.1:8080/a/b?c", "http://127.0.0.1:8080"},
        {"https default port left out", "https://app.mistlane.app:443/?app=desktop", "https://app.mistlane.app"},
        {"https other port kept", "https://app.mistlane.app:8443/", "https://app.mistlane.app:8443"},
        {"IPv6 host", "http://[::1]:9000/", "http://[::1]:9000"},
        {"empty", "", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(origin_of(r.uri), r.origin);
    }
    EXPECT_EQ(origin_of(nullptr), "");
}

}  // namespace
}  // namespace mistlane::shell::gtk
