// Ownership of GObject references and the origin rule, without a display.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>

#include "g_ref_ptr.hpp"
#include "gtk_backend.hpp"
#include "gtk_signals.hpp"
#include "mistlane/shell/origin.hpp"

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

TEST(GobjectPtr, AdoptNeverSinksAFloatingReference) {
    GObject* raw = G_OBJECT(g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr));
    g_object_ref_sink(raw);  // the test's own
    g_object_force_floating(raw);
    {
        auto owned = adopt(raw);
        EXPECT_TRUE(g_object_is_floating(raw)) << "adopt() must not sink: that is ref_sink()'s job";
        EXPECT_EQ(refcount(raw), 1u);
        (void)owned.release();
    }
    g_object_ref_sink(raw);
    g_object_unref(raw);
}

TEST(GobjectPtr, RefSinkTakesAFloatingReferenceOrAddsOne) {
    // GInitiallyUnowned starts floating, as a new widget does.
    GObject* raw = G_OBJECT(g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr));
    ASSERT_TRUE(g_object_is_floating(raw));
    g_object_ref(raw);  // watcher
    {
        auto owned = ref_sink(raw);
        EXPECT_FALSE(g_object_is_floating(raw));
        EXPECT_EQ(refcount(raw), 2u);
        // Not floating any more: a second ref_sink adds a reference.
        auto second = ref_sink(raw);
        EXPECT_EQ(refcount(raw), 3u);
    }
    EXPECT_EQ(refcount(raw), 1u);
    g_object_unref(raw);
}

TEST(GobjectPtr, CopyAddsAReferenceAndMoveHandsItOver) {
    GObject* raw = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    g_object_ref(raw);  // watcher
    {
        auto first = adopt(raw);
        auto copy = first;
        EXPECT_EQ(refcount(raw), 3u);
        auto moved = std::move(first);
        EXPECT_FALSE(first);
        EXPECT_EQ(moved.get(), raw);
        EXPECT_EQ(refcount(raw), 3u);
        copy = moved;  // the same object: the count stays
        EXPECT_EQ(refcount(raw), 3u);
        copy = nullptr;
        EXPECT_EQ(refcount(raw), 2u);
        moved = std::move(moved);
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

TEST(GbytesPtr, AdoptAndRefCountTheBytes) {
    // GBytes has no public count: a second reference shows as the same
    // object surviving the first owner's release.
    static const char data[] = "abc";
    auto owned = adopt(g_bytes_new_static(data, 3));
    GBytes* raw = owned.get();
    auto second = ref(raw);
    owned.reset();
    gsize size = 0;
    EXPECT_EQ(g_bytes_get_data(second.get(), &size), static_cast<gconstpointer>(data));
    EXPECT_EQ(size, 3u);
    auto copy = second;
    EXPECT_EQ(copy.get(), raw);
}

TEST(GvariantPtr, RefSinkTakesTheFloatingVariant) {
    GVariant* floating = g_variant_new_uint32(7);
    ASSERT_TRUE(g_variant_is_floating(floating));
    auto owned = ref_sink(floating);
    EXPECT_FALSE(g_variant_is_floating(owned.get()));
    auto boxed = adopt(g_variant_ref_sink(g_variant_new_variant(owned.get())));
    gvariant_ptr inner;
    g_variant_get(boxed.get(), "v", inner.out());
    EXPECT_EQ(g_variant_get_uint32(inner.get()), 7u);
}

TEST(GerrorPtr, OutParameterFillsAndResetFrees) {
    gerror_ptr err;
    gchar_ptr contents;
    EXPECT_FALSE(g_file_get_contents("/nonexistent/mistlane-test", contents.out(), nullptr, err.out()));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->domain, G_FILE_ERROR);
    // A second call through out() first drops the error it held.
    EXPECT_FALSE(g_file_get_contents("/nonexistent/mistlane-other", contents.out(), nullptr, err.out()));
    ASSERT_TRUE(err);
    EXPECT_NE(std::string(err->message).find("mistlane-other"), std::string::npos);
    static_assert(!std::is_copy_constructible_v<gerror_ptr>, "a GError has no reference to add");
    static_assert(!std::is_copy_constructible_v<gchar_ptr>, "a string has no reference to add");
    static_assert(!std::is_constructible_v<gobject_ptr<GObject>, GObject*>, "no implicit adoption");
}

TEST(GcharPtr, AdoptsAnAllocatedString) {
    auto text = adopt(g_strdup_printf("%d-%s", 4, "x"));
    EXPECT_EQ(to_string(text.get()), "4-x");
    gchar* back = text.release();
    EXPECT_FALSE(text);
    g_free(back);
    EXPECT_EQ(to_string(nullptr), "");
}

// The core's origin rule, which keys kept permission answers and decides the
// bridge's page address, agrees with the engine's own origins.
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
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(page_origin(r.uri, local_origin_text, local_origin_text), r.origin);
        auto engine = adopt(webkit_security_origin_new_for_uri(r.uri));
        ASSERT_TRUE(engine);
        EXPECT_EQ(to_string(adopt(webkit_security_origin_to_string(engine.get())).get()), r.origin);
    }
    // No address has no origin: opaque.
    EXPECT_EQ(page_origin("", local_origin_text, local_origin_text), "null");
}

}  // namespace
}  // namespace mistlane::shell::gtk

namespace mistlane::shell::gtk {
namespace {

void count_cancel(GCancellable*, gpointer data) { ++*static_cast<int*>(data); }

// Handlers go with their holder: disconnected (their data freed) when it is
// cleared or destroyed, and an object that went first is left alone.
TEST(SignalConnections, DisconnectWhenClearedOrGoneAndOutliveTheirObject) {
    int calls = 0;
    int freed = 0;
    {
        auto first = adopt(g_cancellable_new());
        auto second = adopt(g_cancellable_new());
        signal_connections held;
        held.connect(first.get(), "cancelled", count_cancel, &calls);
        held.connect(second.get(), "cancelled", count_cancel, &freed,
                     [](gpointer data, GClosure*) { *static_cast<int*>(data) += 100; });
        g_cancellable_cancel(first.get());
        EXPECT_EQ(calls, 1);
        held.disconnect_all();
        EXPECT_EQ(freed, 100);  // the data's destroy notify ran at the disconnect
        g_cancellable_reset(first.get());
        g_cancellable_cancel(first.get());
        EXPECT_EQ(calls, 1);  // disconnected
        held.connect(first.get(), "cancelled", count_cancel, &calls);
        // Many entries: none of them moves while GLib holds its address.
        for (int i = 0; i < 64; ++i) held.connect(second.get(), "cancelled", count_cancel, &freed);
        first.reset();  // the object goes before its holder
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(freed, 100);
}

}  // namespace
}  // namespace mistlane::shell::gtk
