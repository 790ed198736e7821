// Permission prompts: which answer applies, what is kept where, and what the
// prompt says.
#include "mistlane/shell/permission_prompts.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace mistlane::shell::prompts;

const std::string app = "https://app.example.test";
const std::string other = "https://other.example.test";

permission_request req(permission_kind k, std::string top = app, std::string detail = {}) {
    permission_request r;
    r.kind = k;
    r.top_origin = std::move(top);
    r.detail = std::move(detail);
    return r;
}

// A folder of its own for each test, removed afterwards.
class StoreFile : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = std::filesystem::temp_directory_path() /
                (std::string("mistlane-prompts-") + info->name() + "-" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        m_path = (m_dir / "permissions.json").string();
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::string read() const { return read(m_path); }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void write(const std::string& text) const {
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(m_dir)) out.insert(e.path().filename().string());
        return out;
    }
    std::filesystem::path m_dir;
    std::string m_path;
};

TEST(PermissionDecide, KeptAnswersApplyPerOriginAndKind) {
    permission_store store;
    ASSERT_TRUE(store.remember(app, "notifications", answer::allow));
    ASSERT_TRUE(store.remember(app, "location", answer::block));
    ASSERT_TRUE(store.remember(other, "camera", answer::allow));
    struct row {
        const char* name;
        permission_request request;
        decision expected;
    };
    const row rows[] = {
        {"allowed kind", req(permission_kind::notifications), decision::allow},
        {"blocked kind", req(permission_kind::location), decision::block},
        {"kind not answered yet", req(permission_kind::microphone), decision::ask},
        {"same kind, other origin", req(permission_kind::notifications, other), decision::ask},
        {"other origin's own answer", req(permission_kind::camera, other), decision::allow},
        {"screen capture is asked every time", req(permission_kind::screen_capture), decision::ask},
        {"opaque origin is asked every time", req(permission_kind::notifications, "null"), decision::ask},
        {"empty origin is asked every time", req(permission_kind::notifications, ""), decision::ask},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(decide(store, r.request), r.expected);
    }
}

TEST(PermissionDecide, CameraAndMicrophoneTogether) {
    struct row {
        const char* name;
        std::optional<answer> camera, microphone;
        decision both, device_list;
    };
    const row rows[] = {
        {"neither answered", std::nullopt, std::nullopt, decision::ask, decision::block},
        {"both allowed", answer::allow, answer::allow, decision::allow, decision::allow},
        {"camera allowed only", answer::allow, std::nullopt, decision::ask, decision::allow},
        {"microphone allowed only", std::nullopt, answer::allow, decision::ask, decision::allow},
        {"camera blocked", answer::block, answer::allow, decision::block, decision::allow},
        {"microphone blocked", answer::allow, answer::block, decision::block, decision::allow},
        {"both blocked", answer::block, answer::block, decision::block, decision::block},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        permission_store store;
        if (r.camera) {
            ASSERT_TRUE(store.remember(app, "camera", *r.camera));
        }
        if (r.microphone) {
            ASSERT_TRUE(store.remember(app, "microphone", *r.microphone));
        }
        EXPECT_EQ(decide(store, req(permission_kind::camera_and_microphone)), r.both);
        EXPECT_EQ(decide(store, req(permission_kind::device_list)), r.device_list);
        EXPECT_EQ(decide(store, req(permission_kind::device_list, other)), decision::block);
    }
}

TEST(PermissionSettle, AnAnswerIsKeptUnderEachOfItsKeys) {
    struct row {
        const char* name;
        permission_request request;
        std::optional<answer> given;
        std::vector<std::string> kept;  // keys now holding `given`
    };
    const row rows[] = {
        {"allow notifications", req(permission_kind::notifications), answer::allow, {"notifications"}},
        {"block location", req(permission_kind::location), answer::block, {"location"}},
        {"both devices", req(permission_kind::camera_and_microphone), answer::allow, {"camera", "microphone"}},
        {"storage access names the site",
         req(permission_kind::storage_access, app, "embedded.test"),
         answer::block,
         {"storage-access embedded.test"}},
        {"protected media names the system",
         req(permission_kind::protected_media, app, "org.w3.clearkey"),
         answer::allow,
         {"protected-media org.w3.clearkey"}},
        {"closed without an answer keeps nothing", req(permission_kind::notifications), std::nullopt, {}},
        {"screen capture is not kept", req(permission_kind::screen_capture), answer::allow, {}},
        {"opaque origin is not kept", req(permission_kind::location, "null"), answer::allow, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        permission_store store;
        ASSERT_TRUE(settle(store, r.request, r.given));
        for (const auto& key : r.kept) EXPECT_EQ(store.find(r.request.top_origin, key), r.given) << key;
        std::size_t total = 0;
        for (const char* key : {"notifications", "location", "camera", "microphone", "screen-capture"}) {
            total += store.find(r.request.top_origin, key).has_value() ? 1 : 0;
        }
        total += store.find(r.request.top_origin, "storage-access embedded.test").has_value() ? 1 : 0;
        total += store.find(r.request.top_origin, "protected-media org.w3.clearkey").has_value() ? 1 : 0;
        EXPECT_EQ(total, r.kept.size());
        if (r.given) {
            // Once kept, the same request is answered without a prompt.
            const decision expected = r.kept.empty()              ? decision::ask
                                      : *r.given == answer::allow ? decision::allow
                                                                  : decision::block;
            EXPECT_EQ(decide(store, r.request), expected);
        }
    }
}

TEST(PermissionSameQuestion, KindOriginAndDetailMustAllMatch) {
    permission_request framed = req(permission_kind::location);
    framed.frame_origin = "https://maps.example.test";
    struct row {
        const char* name;
        permission_request other;
        bool same;
    };
    const row rows[] = {
        {"identical", req(permission_kind::location), true},
        {"from a frame of the same page", framed, true},
        {"other kind", req(permission_kind::notifications), false},
        {"other page", req(permission_kind::location, other), false},
        {"other detail", req(permission_kind::location, app, "x"), false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(same_question(req(permission_kind::location), r.other), r.same);
        EXPECT_EQ(same_question(r.other, req(permission_kind::location)), r.same);
    }
}

TEST(PermissionText, NamesTheOriginAndWhatItAsks) {
    struct row {
        const char* name;
        permission_request request;
        const char* message;
        const char* what;
    };
    permission_request framed = req(permission_kind::location);
    framed.frame_origin = "https://maps.example.test";
    permission_request same_frame = req(permission_kind::location);
    same_frame.frame_origin = app;
    const row rows[] = {
        {"notifications", req(permission_kind::notifications), "https://app.example.test wants to",
         "Show notifications"},
        {"microphone", req(permission_kind::microphone), "https://app.example.test wants to", "Use your microphone"},
        {"camera", req(permission_kind::camera), "https://app.example.test wants to", "Use your camera"},
        {"both", req(permission_kind::camera_and_microphone), "https://app.example.test wants to",
         "Use your camera and microphone"},
        {"screen", req(permission_kind::screen_capture), "https://app.example.test wants to", "Share your screen"},
        {"location", req(permission_kind::location), "https://app.example.test wants to", "Know your location"},
        {"clipboard", req(permission_kind::clipboard_read), "https://app.example.test wants to",
         "See text and images copied to the clipboard"},
        {"pointer", req(permission_kind::pointer_lock), "https://app.example.test wants to",
         "Hide and take over your mouse pointer"},
        {"protected media", req(permission_kind::protected_media, app, "org.w3.clearkey"),
         "https://app.example.test wants to", "Play protected content (org.w3.clearkey)"},
        {"storage access", req(permission_kind::storage_access, app, "embedded.test"),
         "https://app.example.test wants to", "Use its cookies and site data on embedded.test"},
        {"a frame of another origin names both", framed,
         "https://maps.example.test, in a frame of https://app.example.test, wants to", "Know your location"},
        {"a frame of the same origin", same_frame, "https://app.example.test wants to", "Know your location"},
        {"opaque top-level origin", req(permission_kind::notifications, "null"), "This page wants to",
         "Show notifications"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const prompt_text t = text_of(r.request);
        EXPECT_EQ(t.message, r.message);
        EXPECT_EQ(t.what, r.what);
        EXPECT_EQ(t.allow_label, "Allow");
        EXPECT_EQ(t.block_label, "Block");
        EXPECT_FALSE(t.title.empty());
    }
}

TEST_F(StoreFile, AnswersSurviveReopeningAndDeletingTheFileForgetsThem) {
    {
        auto store = permission_store::open(m_path);
        EXPECT_EQ(store.load_problem(), "");  // no file yet: empty, no problem
        ASSERT_TRUE(settle(store, req(permission_kind::notifications), answer::allow));
        ASSERT_TRUE(settle(store, req(permission_kind::location, other), answer::block));
    }
    // No temporary file is left behind; the lock stays for the next writer.
    EXPECT_EQ(names(), (std::set<std::string>{"permissions.json", "permissions.json.lock"}));
    EXPECT_EQ(read(), "{\"format\":1,\"answers\":{\"https://app.example.test\":{\"notifications\":\"allow\"},"
                      "\"https://other.example.test\":{\"location\":\"block\"}}}\n");
    {
        auto store = permission_store::open(m_path);
        EXPECT_EQ(decide(store, req(permission_kind::notifications)), decision::allow);
        EXPECT_EQ(decide(store, req(permission_kind::location, other)), decision::block);
        EXPECT_EQ(decide(store, req(permission_kind::location)), decision::ask);
        EXPECT_EQ(store.origins_with("notifications", answer::allow), std::vector<std::string>{app});
        EXPECT_EQ(store.origins_with("location", answer::block), std::vector<std::string>{other});
        EXPECT_TRUE(store.origins_with("notifications", answer::block).empty());
    }
    std::filesystem::remove(m_path);
    auto store = permission_store::open(m_path);
    EXPECT_EQ(decide(store, req(permission_kind::notifications)), decision::ask);
}

TEST_F(StoreFile, AFileThatIsNotAStoreIsKeptAsideWithOneLineAndTheStoreStartsAfresh) {
    struct row {
        const char* name;
        const char* text;
    };
    const row rows[] = {
        {"not JSON", "allow everything"},
        {"empty", ""},
        {"other format", "{\"format\":2,\"answers\":{}}"},
        {"no answers", "{\"format\":1}"},
        {"answer not a word", "{\"format\":1,\"answers\":{\"https://a.test\":{\"location\":true}}}"},
        {"unknown answer", "{\"format\":1,\"answers\":{\"https://a.test\":{\"location\":\"ask\"}}}"},
        {"origin not an object", "{\"format\":1,\"answers\":{\"https://a.test\":\"allow\"}}"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove(m_path + ".damaged");
        write(r.text);
        auto store = permission_store::open(m_path);
        EXPECT_NE(store.load_problem(), "");
        // The damaged file is kept as it was, beside the store, and one
        // line says so (once).
        EXPECT_EQ(read(m_path + ".damaged"), r.text);
        EXPECT_FALSE(std::filesystem::exists(m_path));
        const std::string notice = store.take_notice();
        EXPECT_NE(notice.find(m_path + ".damaged"), std::string::npos) << notice;
        EXPECT_NE(notice.find(store.load_problem()), std::string::npos) << notice;
        EXPECT_EQ(store.take_notice(), "");
        EXPECT_EQ(decide(store, req(permission_kind::location, "https://a.test")), decision::ask);
        ASSERT_TRUE(store.remember(app, "camera", answer::allow));
        EXPECT_EQ(read(), "{\"format\":1,\"answers\":{\"https://app.example.test\":{\"camera\":\"allow\"}}}\n");
        EXPECT_EQ(read(m_path + ".damaged"), r.text);
        EXPECT_EQ(store.load_problem(), "");
    }
}

TEST_F(StoreFile, AStoreDamagedAgainIsKeptBesideTheOneKeptEarlier) {
    // Each damaged store is kept under the next free name; none replaces
    // another, and the notice names where this one went.
    const char* texts[] = {"first damage", "second damage", "third damage"};
    const std::string asides[] = {m_path + ".damaged", m_path + ".damaged.2", m_path + ".damaged.3"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(texts[i]);
        write(texts[i]);
        auto store = permission_store::open(m_path);
        EXPECT_NE(store.load_problem(), "");
        const std::string notice = store.take_notice();
        EXPECT_NE(notice.find("kept it as " + asides[i] + " and"), std::string::npos) << notice;
        EXPECT_FALSE(std::filesystem::exists(m_path));
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(read(asides[i]), texts[i]);
    // A free name below a taken one is used first.
    std::filesystem::remove(asides[1]);
    write("fourth damage");
    auto store = permission_store::open(m_path);
    EXPECT_EQ(read(asides[1]), "fourth damage");
    EXPECT_EQ(read(asides[0]), texts[0]);
    EXPECT_EQ(read(asides[2]), texts[2]);
}

#ifndef _WIN32
TEST_F(StoreFile, ALinkAtTheAsideNameIsNeitherFollowedNorReplaced) {
    // A link planted at the aside name is neither followed nor replaced:
    // the damaged store goes to the next name.
    const std::string target = (m_dir / "elsewhere").string();
    {
        std::ofstream out(target, std::ios::binary);
        out << "not ours";
    }
    std::filesystem::create_symlink(target, m_path + ".damaged");
    write("damage");
    auto store = permission_store::open(m_path);
    EXPECT_EQ(read(target), "not ours");
    EXPECT_TRUE(std::filesystem::is_symlink(m_path + ".damaged"));
    EXPECT_EQ(read(m_path + ".damaged.2"), "damage");
}
#endif

TEST_F(StoreFile, AFileLargerThanTheLimitIsNotReadButKeptAside) {
    {
        // Sparse: over the limit without writing megabytes.
        std::ofstream out(m_path, std::ios::binary);
    }
    std::filesystem::resize_file(m_path, 5 * 1024 * 1024);
    auto store = permission_store::open(m_path);
    EXPECT_NE(store.load_problem().find("larger than"), std::string::npos) << store.load_problem();
    EXPECT_EQ(std::filesystem::file_size(m_path + ".damaged"), 5u * 1024 * 1024);
    EXPECT_NE(store.take_notice(), "");
}

TEST_F(StoreFile, TwoInstancesAnsweringInTurnKeepEachOthersAnswers) {
    auto first = permission_store::open(m_path);
    auto second = permission_store::open(m_path);
    ASSERT_TRUE(first.remember(app, "camera", answer::allow));
    ASSERT_TRUE(second.remember(other, "location", answer::block));
    // The second instance's older view of the app's camera does not undo
    // the first's newer answer, and the newest answer for one origin and
    // key wins.
    ASSERT_TRUE(first.remember(app, "microphone", answer::allow));
    ASSERT_TRUE(second.remember(app, "camera", answer::block));
    ASSERT_TRUE(first.remember(other, "notifications", answer::allow));
    auto later = permission_store::open(m_path);
    EXPECT_EQ(later.find(app, "camera"), answer::block);
    EXPECT_EQ(later.find(app, "microphone"), answer::allow);
    EXPECT_EQ(later.find(other, "location"), answer::block);
    EXPECT_EQ(later.find(other, "notifications"), answer::allow);
    // Each writer also knows what the file held when it wrote.
    EXPECT_EQ(first.find(app, "camera"), answer::block);
    EXPECT_EQ(first.find(other, "location"), answer::block);
}

TEST_F(StoreFile, WritersAtTheSameTimeLoseNoAnswer) {
    // Each thread is another instance: its own store object, its own lock
    // descriptor (the lock is per open file, so threads exclude each other as
    // processes do).
    constexpr int per_writer = 30;
    auto writer = [this](std::string prefix) {
        auto store = permission_store::open(m_path);
        for (int i = 0; i < per_writer; ++i) {
            ASSERT_TRUE(store.remember(prefix + std::to_string(i), "camera", answer::allow));
        }
    };
    std::thread a(writer, "https://a"), b(writer, "https://b");
    a.join();
    b.join();
    auto store = permission_store::open(m_path);
    EXPECT_EQ(store.origins_with("camera", answer::allow).size(), 2u * per_writer);
}

TEST_F(StoreFile, AnUnwritableFolderIsAnErrorAndTheAnswerStillHoldsForNow) {
    const std::string path = (m_dir / "missing-folder" / "permissions.json").string();
    auto store = permission_store::open(path);
    auto kept = settle(store, req(permission_kind::location), answer::block);
    ASSERT_FALSE(kept);
    EXPECT_NE(kept.error().description.find("missing-folder"), std::string::npos) << kept.error().description;
    EXPECT_EQ(decide(store, req(permission_kind::location)), decision::block);
}

TEST(PermissionStoreText, OriginsAndKeysAreEscaped) {
    std::map<std::string, std::map<std::string, answer>> answers;
    answers["https://a.test"]["storage-access \"quoted\"\\site"] = answer::allow;
    const std::string text = permission_store::serialize(answers);
    auto back = permission_store::parse(text);
    ASSERT_TRUE(back) << back.error().description;
    EXPECT_EQ(back.value(), answers);
}

#ifndef _WIN32
// What another program could plant in the profile: links, a FIFO, a device.

TEST_F(StoreFile, NothingPlantedAtTheStoreOrItsTemporaryNamesIsFollowed) {
    const std::string outside = (m_dir / "outside.txt").string();
    struct row {
        const char* name;
        std::string link;  // the name a link to `outside` is planted at
        bool written;      // whether the answer still reaches the store
    };
    const row rows[] = {
        {"the old fixed temporary name", m_path + ".new", true},
        {"the store itself", m_path, true},
        {"the lock", m_path + ".lock", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        for (const auto& n : names()) std::filesystem::remove(m_dir / n);
        {
            std::ofstream out(outside, std::ios::binary);
            out << "keep me";
        }
        std::filesystem::create_symlink(outside, r.link);
        auto store = permission_store::open(m_path);
        EXPECT_EQ(decide(store, req(permission_kind::camera)), decision::ask);
        EXPECT_EQ(store.remember(app, "camera", answer::allow).has_value(), r.written);
        EXPECT_EQ(read(outside), "keep me");
        EXPECT_EQ(std::filesystem::is_symlink(m_path), false);
        if (r.written) {
            EXPECT_EQ(read(), "{\"format\":1,\"answers\":{\"https://app.example.test\":{\"camera\":\"allow\"}}}\n");
        }
    }
}

TEST_F(StoreFile, AnAnswerThatCouldNotBeWrittenIsWrittenWithTheNextOne) {
    // Something at the lock's name keeps the first answer from the file.
    std::filesystem::create_symlink(m_dir / "elsewhere", m_path + ".lock");
    auto store = permission_store::open(m_path);
    ASSERT_FALSE(store.remember(app, "camera", answer::allow));
    EXPECT_EQ(store.find(app, "camera"), answer::allow);
    std::filesystem::remove(m_path + ".lock");
    ASSERT_TRUE(store.remember(other, "location", answer::block));
    // Neither is lost: not for this process, not in the file.
    EXPECT_EQ(store.find(app, "camera"), answer::allow);
    auto later = permission_store::open(m_path);
    EXPECT_EQ(later.find(app, "camera"), answer::allow);
    EXPECT_EQ(later.find(other, "location"), answer::block);
}

TEST_F(StoreFile, TheStoreIsWrittenForThisUserOnly) {
    auto store = permission_store::open(m_path);
    ASSERT_TRUE(store.remember(app, "camera", answer::allow));
    struct stat st {};
    ASSERT_EQ(::lstat(m_path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StoreFile, WhatIsNotARegularFileIsNeitherReadNorWaitedOn) {
    struct row {
        const char* name;
        std::function<void(const std::string&)> plant;
        const char* reason;
    };
    const row rows[] = {
        // Reading would never end, nor fit in memory.
        {"a link to /dev/zero", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); },
         "symbolic link"},
        // Opening it for reading would wait for a writer.
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
        {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); }, "not a regular file"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        for (const auto& n : names()) std::filesystem::remove_all(m_dir / n);
        r.plant(m_path);
        auto store = permission_store::open(m_path);
        EXPECT_NE(store.load_problem().find(r.reason), std::string::npos) << store.load_problem();
        // Moved aside as it is (a link stays a link), not opened.
        struct stat st {};
        EXPECT_EQ(::lstat((m_path + ".damaged").c_str(), &st), 0);
        EXPECT_NE(store.take_notice(), "");
        ASSERT_TRUE(store.remember(app, "camera", answer::allow));
        EXPECT_EQ(read(), "{\"format\":1,\"answers\":{\"https://app.example.test\":{\"camera\":\"allow\"}}}\n");
    }
}
#endif

}  // namespace
