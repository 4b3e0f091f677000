/*
 * Tests the file layer against the real file system: names and joining, private folders, reading
 * and writing, bounded reads, containment, tree removal and folder listing. Scratch directories
 * hold the files, and std::filesystem or stat serves as the independent witness. The data
 * directory is shared state: it decides where special folders lie and what tree removal may touch,
 * so tests that depend on it set it or create their scratch directory first. Links and dot-dot
 * paths recur, since a path's text alone does not tell where it leads.
 */
#include "hux/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "hux/data_dir.h"
#include "hux/vcard_file.h"
#include "scoped_data_dir.h"

namespace fs = std::filesystem;

namespace {

// Leaves a file of one byte. The temporary stream is closed when the statement ends, so the file
// is complete for the next step.
void Touch(const std::string& path) { std::ofstream(path) << "x"; }

TEST(SafeComponentTest, AcceptsOnlyOneHarmlessComponent) {
  // Only the exact names . and .. are special, so ..hidden passes. The text with a zero character
  // is built with its length, 3, because a plain literal would end at the zero. The length limit
  // is 255 and counts UTF-8 bytes, not characters.
  struct Case {
    Hux::CStringW text;
    bool ok;
  } cases[] = {
      {u"alice@chat.example.com", true},
      {u"session-42", true},
      {u"..hidden", true},
      {u"\u00e9t\u00e9", true},
      {u"", false},
      {u".", false},
      {u"..", false},
      {u"a/b", false},
      {u"a\\b", false},
      {u"../etc", false},
      {Hux::CStringW(std::u16string(u"a\0b", 3)), false},
      {Hux::CStringW(u'x', 255), true},
      {Hux::CStringW(u'x', 256), false},
      {Hux::CStringW(u'\u00e9', 128), false},  // 256 bytes in UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hux::CFileName::SafeComponent(c.text), c.ok) << Hux::CFileName::ToNative(c.text);
  }
}

TEST(FileNameTest, JoinsWithOneSeparator) {
  EXPECT_EQ(Hux::CFileName::Join(u"/a", u"b"), u"/a/b");
  EXPECT_EQ(Hux::CFileName::Join(u"/a/", u"b"), u"/a/b");
  EXPECT_EQ(Hux::CFileName::Join(u"/a/", u"/b"), u"/a/b");
  // An empty base adds no separator; otherwise a relative name would turn into one at the root.
  EXPECT_EQ(Hux::CFileName::Join(u"", u"b"), u"b");
  EXPECT_EQ(Hux::CFileName(Hux::CStringW(u"/x")).Append(u"y").Append(u"z").GetPath(), u"/x/y/z");
}

TEST(FileNameTest, SpecialFoldersLieInTheDataDirectoryAndArePrivate) {
  hux_test::ScopedDataDir dir;
  EXPECT_EQ(Hux::CFileName::GetSpecialDirectory(0, 1), dir.wpath() + u"/shared");
  EXPECT_EQ(Hux::CFileName::GetSpecialDirectory(5, 1), dir.wpath() + u"/user");
  EXPECT_EQ(Hux::CFileName::GetSpecialDirectory(6, 0), dir.wpath());
  EXPECT_TRUE(Hux::CFileName::GetSpecialDirectory(3, 1).IsEmpty());
  struct stat st {};
  ASSERT_EQ(stat(dir.File("user").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds, leaving only the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A folder that is there is taken as it is; missing parts are made private; a file where a folder should be
// is refused, also when it ends the path.
TEST(DataDirectoryTest, PrivateDirectoriesAreMadeWhereMissingAndAFileIsNoFolder) {
  hux_test::ScopedDataDir scratch;
  Touch(scratch.File("file"));
  fs::create_directory(scratch.File("open"));
  // Set in a separate step because the process's umask can trim the mode a folder is created with,
  // and the check at the end expects the full 0777.
  fs::permissions(scratch.File("open"), fs::perms::all);
  struct Case {
    std::string path;
    bool ok;
  } cases[] = {
      {scratch.path(), true},        {scratch.File("open"), true},        {scratch.File("new/deeper/folder"), true},
      {scratch.File("file"), false}, {scratch.File("file/below"), false}, {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hux::CreatePrivateDirectories(c.path), c.ok) << c.path;
  }
  struct stat st {};
  // Each level is checked, since the missing parents have to be private too and not only the last
  // folder.
  for (const char* made : {"new", "new/deeper", "new/deeper/folder"}) {
    ASSERT_EQ(stat(scratch.File(made).c_str(), &st), 0) << made;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
  }
  // An existing folder keeps the mode its owner gave it.
  ASSERT_EQ(stat(scratch.File("open").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0777u);
}

TEST(DataDirectoryTest, EnvironmentChoosesWhenTheHostDidNot) {
  hux_test::ScopedDataDir scratch;
  std::string home = scratch.File("home");
  const char* old = getenv("KCHAT_HOME");
  // Copied before setenv runs, which may invalidate the pointer getenv returned. The variable is
  // put back at the end, or removed if it was not set.
  std::string saved = old ? old : "";
  // An empty path withdraws the host's choice, so the environment variable is consulted.
  Hux::SetDataDirectory(Hux::CStringW());
  setenv("KCHAT_HOME", home.c_str(), 1);
  EXPECT_EQ(Hux::GetDataDirectoryUtf8(), home);
  EXPECT_TRUE(fs::is_directory(home));
  // KCHAT_HOME is still set here, so this also shows that the host's choice wins. The dot-dot is
  // resolved, and explicit does not have to exist for that.
  Hux::SetDataDirectory(Hux::CFileName::FromNative(scratch.path() + "/explicit/../chosen"));
  EXPECT_EQ(Hux::GetDataDirectoryUtf8(), scratch.path() + "/chosen");
  if (old)
    setenv("KCHAT_HOME", saved.c_str(), 1);
  else
    unsetenv("KCHAT_HOME");
}

TEST(FileTest, CreateWriteReadBack) {
  hux_test::ScopedDataDir dir;
  Hux::CStringW path = dir.wpath() + u"/m.ics";
  Hux::CFile f;
  ASSERT_TRUE(f.CreateAlways(path, Hux::CFile::kRead | Hux::CFile::kWrite));
  ASSERT_TRUE(f.Write("BEGIN", 5));
  EXPECT_EQ(f.GetLength(), 5);
  // After writing, the position is at byte 5; without going back the read would start at the end.
  ASSERT_TRUE(f.Seek(0));
  char buf[8] = {};
  // Eight bytes are asked for and five are there: a short read returns its count and is no
  // failure.
  EXPECT_EQ(f.Read(buf, sizeof(buf)), 5);
  EXPECT_EQ(std::string(buf, 5), "BEGIN");
  f.Close();
  EXPECT_EQ(Hux::CFileName::GetFileSize(path), 5);
  struct stat st {};
  ASSERT_EQ(stat(dir.File("m.ics").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Opening an existing file must not create one.
  EXPECT_FALSE(f.OpenExisting(dir.wpath() + u"/absent", Hux::CFile::kRead));
}

// A bounded read takes a file of up to the bound whole (the stated size or more than the chunk it reads at once)
// and refuses one byte more, a missing file or a folder; a device that never ends is refused past the bound.
TEST(FileTest, ABoundedReadTakesUpToItsBoundAndRefusesMore) {
  hux_test::ScopedDataDir dir;
  struct Case {
    size_t bytes;
    size_t bound;
    Hux::BoundedRead expected;
  };
  // Sizes come at the bound and one past it: 10 and 11, 16384 and 16385, 100000 and 100001. An
  // empty file is read too, and 32769 is well under its bound but one more than twice 16384.
  for (const Case& c :
       {Case{0, 10, Hux::BoundedRead::kRead}, Case{10, 10, Hux::BoundedRead::kRead},
        Case{11, 10, Hux::BoundedRead::kTooLarge}, Case{16384, 16384, Hux::BoundedRead::kRead},
        Case{16385, 16384, Hux::BoundedRead::kTooLarge}, Case{32769, 100000, Hux::BoundedRead::kRead},
        Case{100000, 100000, Hux::BoundedRead::kRead}, Case{100001, 100000, Hux::BoundedRead::kTooLarge}}) {
    std::string bytes(c.bytes, 'x');
    // Every seventh byte gets a letter that depends on its position, for example h at 7 and o at
    // 14, so a part that is lost, repeated or out of order shows up in the comparison.
    for (size_t i = 0; i < bytes.size(); i += 7) bytes[i] = static_cast<char>('a' + i % 26);
    std::ofstream(dir.File("f")) << bytes;
    // Old content must be replaced and not added to.
    std::string text = "left over";
    EXPECT_EQ(Hux::ReadFileBounded(dir.File("f"), c.bound, &text), c.expected) << c.bytes << " of " << c.bound;
    if (c.expected == Hux::BoundedRead::kRead) {
      EXPECT_EQ(text, bytes);
    }
  }
  std::string text;
  EXPECT_EQ(Hux::ReadFileBounded(dir.File("absent"), 10, &text), Hux::BoundedRead::kCannotRead);
  EXPECT_EQ(Hux::ReadFileBounded(dir.path(), 10, &text), Hux::BoundedRead::kCannotRead);
  EXPECT_EQ(Hux::ReadFileBounded("/dev/zero", 100000, &text), Hux::BoundedRead::kTooLarge);
  // That one extra byte is how a file that just fits is told from one that is too large.
  EXPECT_EQ(text.size(), 100001u) << "read one byte past the bound, no further";
  // Only a regular file, when asked: a FIFO with no writer is refused at once, not waited on in open.
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  EXPECT_EQ(Hux::ReadFileBounded(dir.File("fifo"), 10, &text, true), Hux::BoundedRead::kNotRegularFile);
  EXPECT_EQ(Hux::ReadFileBounded("/dev/zero", 10, &text, true), Hux::BoundedRead::kNotRegularFile);
  // The file still holds the last case's 100001 bytes. Being regular, it passes that check and
  // fails on its size.
  EXPECT_EQ(Hux::ReadFileBounded(dir.File("f"), 100000, &text, true), Hux::BoundedRead::kTooLarge);
}

TEST(PathContainmentTest, InsideMeansBelowAfterResolvingLinks) {
  hux_test::ScopedDataDir dir;
  hux_test::ScopedDataDir outside;
  fs::create_directories(dir.File("a/b"));
  fs::create_directory_symlink(outside.path(), dir.File("a/escape"));
  Hux::CStringW root = dir.wpath();
  // new.txt does not exist: a path has to be judged before its file is made.
  EXPECT_TRUE(Hux::IsPathInside(root + u"/a/b/new.txt", root));
  EXPECT_TRUE(Hux::IsPathInside(root + u"/a", root + u"/"));
  EXPECT_FALSE(Hux::IsPathInside(root, root));
  // The first dot-dot undoes a and the second leaves the root, although the text begins with it.
  EXPECT_FALSE(Hux::IsPathInside(root + u"/a/../../x", root));
  // By its text this lies below the root, but the link leads to the other scratch directory.
  EXPECT_FALSE(Hux::IsPathInside(root + u"/a/escape/file", root));
  EXPECT_FALSE(Hux::IsPathInside(root + u"x/file", root));  // a sibling sharing the prefix
}

class RmdirsTest : public ::testing::Test {
 protected:
  hux_test::ScopedDataDir data_;
  hux_test::ScopedDataDir outside_;  // made second, so it is not the data directory
  // Names the data directory explicitly, so removals are measured against data_ whatever the two
  // constructors did.
  void SetUp() override { Hux::SetDataDirectory(data_.wpath()); }
  // Takes a native path, converts it, and passes on the result: 1 for removed, 0 for refused.
  int Rm(const std::string& path) {
    Hux::CStringW w = Hux::CFileName::FromNative(path);
    return hux_fs_rmdirs(w.c_str());
  }
};

TEST_F(RmdirsTest, RemovesATreeButNotWhatItsLinksPointTo) {
  fs::create_directories(data_.File("user/session/sub"));
  Touch(data_.File("user/session/sub/f"));
  Touch(outside_.File("keep"));
  // One link to a folder and one to a file: removal has to delete both links without following
  // either.
  fs::create_directory_symlink(outside_.path(), data_.File("user/session/link"));
  fs::create_symlink(outside_.File("keep"), data_.File("user/session/filelink"));

  EXPECT_EQ(Rm(data_.File("user/session")), 1);
  // symlink_status does not follow links, so a leftover broken link would count as present too.
  EXPECT_FALSE(fs::exists(fs::symlink_status(data_.File("user/session"))));
  EXPECT_TRUE(fs::exists(outside_.File("keep")));
  EXPECT_TRUE(fs::exists(data_.File("user")));
}

TEST_F(RmdirsTest, RefusesPathsOutsideTheDataDirectory) {
  Touch(outside_.File("keep"));
  fs::create_directories(data_.File("user"));
  fs::create_directory_symlink(outside_.path(), data_.File("user/escape"));

  // The third path climbs out of the data directory and comes back down by the other scratch
  // directory's name. The last one is the data directory itself, spelled another way.
  const std::string refused[] = {
      outside_.path(),  // plainly outside
      data_.path(),     // the data directory itself
      data_.File("user/../../") + fs::path(outside_.path()).filename().string(),
      data_.File("user/escape/keep"),  // through a link
      "relative/path",
      data_.File("user/.."),
  };
  for (const auto& p : refused) EXPECT_EQ(Rm(p), 0) << p;
  EXPECT_TRUE(fs::exists(outside_.File("keep")));
  EXPECT_TRUE(fs::exists(data_.File("user")));
  EXPECT_EQ(hux_fs_rmdirs(nullptr), 0);
  // The link itself may go; its target stays.
  EXPECT_EQ(Rm(data_.File("user/escape")), 1);
  EXPECT_TRUE(fs::exists(outside_.File("keep")));
}

}  // namespace

namespace {

TEST(FolderWalkTest, ListsEntriesAndTellsFoldersFromLinks) {
  hux_test::ScopedDataDir dir;
  fs::create_directories(dir.File("logs/kelucrash_1"));
  Touch(dir.File("logs/qvxcrash_a.dmp"));
  fs::create_directory_symlink(dir.File("logs/kelucrash_1"), dir.File("logs/kelucrash_link"));

  // A sorted map, because a folder lists its entries in no fixed order.
  std::map<std::string, uint32_t> seen;
  Hux::HuxFindData data;
  void* h = hux_fs_find_first((dir.wpath() + u"/logs/*").c_str(), &data);
  ASSERT_NE(h, nullptr);
  // The first call already delivers an entry, so it is stored before the next one is asked for.
  do {
    seen[Hux::CFileName::ToNative(data.name)] = data.attributes;
  } while (hux_fs_find_next(h, &data));
  // Reaching the end clears the record, so no stale name is left in it.
  EXPECT_TRUE(data.name.IsEmpty());
  hux_fs_find_close(h);
  // A link to a folder is not marked as one, so a caller that descends into folders will not
  // follow it. The entries . and .. must not be listed.
  std::map<std::string, uint32_t> expected{
      {"kelucrash_1", Hux::HuxFindData::kAttributeDirectory}, {"kelucrash_link", 0}, {"qvxcrash_a.dmp", 0}};
  EXPECT_EQ(seen, expected);

  EXPECT_EQ(hux_fs_find_first((dir.wpath() + u"/logs/kelucrash_1").c_str(), &data), nullptr);
  EXPECT_TRUE(data.name.IsEmpty());
  EXPECT_EQ(hux_fs_find_first((dir.wpath() + u"/absent").c_str(), &data), nullptr);
}

TEST(FileNameTest, ModuleFolderIsTheProgramsOrTheLibrarys) {
  fs::path exe = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(Hux::CFileName::ToNative(Hux::CFileName::GetModuleFilePath(nullptr)), exe.parent_path().string());
  // Any address inside the library identifies it, here that of one of its functions; null above
  // means the program itself.
  Hux::CStringW lib = Hux::CFileName::GetModuleFilePath(reinterpret_cast<const void*>(&hux_fs_rmdirs));
  EXPECT_TRUE(fs::exists(Hux::CFileName::ToNative(lib) + "/libhux.so"));
}

}  // namespace

namespace {

// The avatar's file name is "<type>_<id>.jpg": an id that fits a file name alone may not with those around it.
TEST(VCardFileNameTest, NamesThatWouldNotFitAFileNameAreRefusedAndTheRestCanBeMade) {
  hux_test::ScopedDataDir dir;
  // The whole name may have 255 bytes. For type 2 and an id of 249 that is 1 + 1 + 249 + 4 = 255,
  // and one more is refused. Type 97 has two digits, so its limit is 248. An id of 255 fits alone
  // but would make 261.
  struct Case {
    int32_t type;
    size_t idBytes;
    bool named;
  } cases[] = {{2, 249, true}, {2, 250, false}, {97, 248, true}, {97, 249, false}, {2, 255, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " / " + std::to_string(c.idBytes));
    // The id is all ASCII, so its number of characters is also its number of bytes.
    const Hux::CStringW path = Hux::KLGetVCardFileName(c.type, Hux::CStringW(u'x', static_cast<int>(c.idBytes)), 0);
    ASSERT_EQ(!path.IsEmpty(), c.named);
    if (!c.named) continue;
    const std::string native = Hux::CFileName::ToNative(path);
    EXPECT_EQ(fs::path(native).filename().string().size(), std::to_string(c.type).size() + 1 + c.idBytes + 4);
    // Creating the file shows that the file system takes the name and that its folder is already
    // there.
    std::ofstream(native) << "jpg";
    EXPECT_TRUE(fs::exists(native)) << "the name can be made";
  }
}

}  // namespace
