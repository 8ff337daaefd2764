// The Windows platform layer (cross-built, run under Wine): the directory listing matches as on
// every other system, temporary files work and go when closed, times and the read-only
// attribute survive, and names outside the ANSI code page reach the system's wide calls.

#include "core/Platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kelmo {
namespace {

namespace fs = std::filesystem;

// A fresh folder below the system's temporary folder, removed with its contents.
class Folder {
  public:
    explicit Folder(const char* name) : path_(fs::temp_directory_path() / name) {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~Folder() {
        std::error_code error;
        fs::remove_all(path_, error);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const fs::path& path() const { return path_; }
    // The folder as a UTF-8 string with a closing separator, as the program forms folders.
    std::string utf8() const {
        const std::u8string text = (path_ / "").u8string();
        return std::string(text.begin(), text.end());
    }
    void write(const std::u8string& name) const { std::ofstream(path_ / name) << "x"; }

  private:
    fs::path path_;
};

TEST(WindowsPlatform, ListingMatchesCaseAndWholeExtension) {
    const Folder folder("kelmo-listing-test");
    for (const std::u8string name : {u8"vok-b.dic", u8"vok-a.dic", u8"VOK-C.DIC", u8"vok-d.dict",
                                     u8"vok-\u00fc.dic", u8"other.dic"}) {
        folder.write(name);
    }
    fs::create_directories(folder.path() / "vok-folder.dic");
    // The system's own match would also take VOK-C.DIC and, through its short name, vok-d.dict.
    EXPECT_EQ(listDirectory(folder.utf8(), "vok-*.dic"),
              (std::vector<std::string>{"vok-a.dic", "vok-b.dic", "vok-\xc3\xbc.dic"}));
    EXPECT_TRUE(listDirectory(folder.utf8() + "missing\\", "*").empty());
}

TEST(WindowsPlatform, TemporaryFilesGoWhenClosed) {
    const auto count = [] {
        int files = 0;
        for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
            if (entry.path().filename().string().rfind("kelmo-", 0) == 0 &&
                entry.path().extension() == ".tmp") {
                ++files;
            }
        }
        return files;
    };
    const int before = count();
    std::FILE* file = createTemporaryFile();
    ASSERT_NE(file, nullptr);
    ASSERT_GE(std::fputs("round\ntrip", file), 0);
    std::rewind(file);
    char text[16] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, file), 10u);
    EXPECT_STREQ(text, "round\ntrip");
    std::fclose(file);
    EXPECT_EQ(count(), before);
}

TEST(WindowsPlatform, TimesAndReadOnlyAttributeRoundTrip) {
    const Folder folder("kelmo-times-test");
    const int root = openFolder(folder.utf8().c_str());
    ASSERT_GE(root, 0);
    const struct {
        int64_t seconds;
        uint32_t nanoseconds;
        uint32_t permissions;
        int64_t readSeconds;
        uint32_t readNanoseconds;  // FILETIME keeps 100 ns
    } cases[] = {
        {1614834367, 500000000, 0644, 1614834367, 500000000},
        {1614834367, 123456789, 0444, 1614834367, 123456700},
        {-2, 500000000, 0600, -2, 500000000},  // before 1970
        {0, 0, 0400, 0, 0},
    };
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.permissions) + ".bin";
        const int descriptor = createNewFileAt(root, name, 0666);
        ASSERT_GE(descriptor, 0) << name;
        setPermissions(descriptor, c.permissions);
        setModificationTime(descriptor, c.seconds, c.nanoseconds);
        FileStatus status;
        ASSERT_TRUE(fileStatus(descriptor, status));
        EXPECT_TRUE(status.regular);
        EXPECT_FALSE(status.mayBlock);
        EXPECT_EQ(status.permissions, (c.permissions & 0200u) != 0 ? 0644u : 0444u) << name;
        EXPECT_EQ(status.modifiedSeconds, c.readSeconds) << name;
        EXPECT_EQ(status.modifiedNanoseconds, c.readNanoseconds) << name;
        closeDescriptor(descriptor);
        // A read-only file is still removed.
        removeFileAt(root, name.c_str());
        EXPECT_FALSE(fs::exists(folder.path() / name)) << name;
    }
    closeDescriptor(root);
}

TEST(WindowsPlatform, NamesOutsideTheAnsiCodePageAndRenamesThatNeverReplace) {
    const Folder folder("kelmo-names-test");
    const int root = openFolder(folder.utf8().c_str());
    ASSERT_GE(root, 0);
    bool throughLink = false;
    const std::string greek = "\xce\xb1\xce\xb2\xce\xb3";  // three Greek letters
    const int sub = openSubfolderAt(root, greek, throughLink);
    ASSERT_GE(sub, 0);
    EXPECT_FALSE(throughLink);
    EXPECT_TRUE(fs::is_directory(folder.path() / u8"\u03b1\u03b2\u03b3"));
    const int first = createNewFileAt(sub, "one", 0666);
    const int second = createNewFileAt(sub, "two", 0666);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_LT(createNewFileAt(sub, "one", 0666), 0);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_FALSE(renameWithoutReplace(sub, "two", "one"));
    EXPECT_EQ(errno, EEXIST);
    // An open file is renamed into place, as an output is before it is closed.
    EXPECT_TRUE(renameWithoutReplace(sub, "two", "\xe2\x82\xac"));  // the euro sign
    closeDescriptor(first);
    closeDescriptor(second);
    EXPECT_TRUE(fs::exists(folder.path() / u8"\u03b1\u03b2\u03b3" / u8"\u20ac"));
    FileStatus status;
    const int reading = openForReadingAt(root, greek + "/" + "\xe2\x82\xac", status);
    ASSERT_GE(reading, 0);
    EXPECT_TRUE(status.regular);
    closeDescriptor(reading);
    // A file on the way is not a folder.
    EXPECT_LT(openSubfolderAt(sub, "one", throughLink), 0);
    EXPECT_FALSE(throughLink);
    closeDescriptor(sub);
    closeDescriptor(root);
}

}  // namespace
}  // namespace kelmo
