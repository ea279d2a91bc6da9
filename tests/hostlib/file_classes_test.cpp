// Folder/File and Drive as scripts use them, in the Wine prefix's file system. The test
// folder is reached as `dir` (forward slashes) and `winDir` (as the class stores it).
#include <windows.h>

#include "tests/hostlib/host_script_test.h"

namespace vantor::hostlib::test {
namespace {

// Adds winDir, the test folder with backslashes, because the classes report paths in that form and
// the expectations compare against it.
class FilesTest : public HostScriptTest {
protected:
    void SetUp() override {
        HostScriptTest::SetUp();
        std::string windowsForm = folder.string();
        for (char& c : windowsForm)
            if (c == '/') c = '\\';
        nerva::GlobalSlot(*engine, nerva::Intern(*engine, "winDir")) = nerva::FromNarrow(*engine, windowsForm);
    }
    std::string Run(const std::string& source) { return RunWithHelpers(source); }
    // Parent folders are created first, so nested names such as list/inner/d.txt can be written.
    void MakeFile(const std::string& name, const std::string& bytes) {
        std::filesystem::create_directories((folder / name).parent_path());
        WriteFile(name, bytes);
    }
};

TEST_F(FilesTest, AMissingPathBecomesAFolderWhicheverNameIsUsed) {
    // A missing path given to File or Folder, with or without new, is created as a folder (type
    // 1), and exists reports it from either class. A missing parent or a number gives null.
    EXPECT_EQ(Run("var f = new File(dir + '/made'); var g = Folder(dir + '/also'); trace('' + f.type + g.type + ' '"
                  " + Folder.exists(dir + '/made') + File.exists(dir + '/also') + ' ' + File.exists(dir + '/none') + ' '"
                  " + File.exists() + ' ' + f + ' ' + show(new File(dir + '/no/such/parent')) + ' ' + show(File(5)));"),
              "11 truetrue false false [object Folder] null null");
}

// Every component takes the disk's spelling; the drive keeps the letter as it was written.
TEST_F(FilesTest, PathsCarryTheDiskSpelling) {
    std::filesystem::create_directories(folder / "MixedCase" / "Sub");
    // Lowercasing after the first two characters keeps the drive as written, yet the path must
    // come back as MixedCase\Sub without the trailing slash. The root keeps 'c:', and its empty
    // name shows before the '.'.
    EXPECT_EQ(Run("var lower = dir.substring(0, 2) + dir.substring(2).toLowerCase(); var f = new Folder(lower + '/mixedcase/SUB/'); trace(f.path == winDir + '\\\\MixedCase\\\\Sub');"
                  "trace('' + f.name + ' ' + (f.parentPath == winDir + '\\\\MixedCase') + ' ' + f.drive + ' ' + f.isRootFolder);"
                  "var r = new Folder('c:/'); trace('' + r.path + ' ' + r.isRootFolder + ' ' + r.parentPath + ' ' + r.name + '.');"),
              "true|Sub true C: false|c:\\ true c: .");
}

TEST_F(FilesTest, ListingsAndPatterns) {
    MakeFile("list/a.txt", "1");
    MakeFile("list/B.TXT", "22");
    MakeFile("list/c.dat", "333");
    std::filesystem::create_directories(folder / "list" / "inner");
    MakeFile("list/inner/d.txt", "4444");
    // names() drops winDir plus 6 characters, the length of '\list\'. Patterns split at ';' and
    // match case-sensitively, and entries after an empty one are ignored. Listings skip
    // inner/d.txt, but size counts it: 1 + 2 + 3 + 4 = 10.
    EXPECT_EQ(Run("var f = new Folder(dir + '/list'); function names(list) { var n = []; for (var i = 0; i < list.length; i++)"
                  " n[i] = list[i].substring(winDir.length + 6); n.sort(); return n.join(','); }"
                  "trace(names(f.files('*.txt;*.TXT')) + ' ' + names(f.files('*.txt')) + ' ' + names(f.files('*.txt;;*.TXT')) + ' '"
                  " + names(f.files) + ' ' + names(f.files(5)) + ' ' + names(f.subFolders) + ' ' + f.size);"),
              "B.TXT,a.txt a.txt a.txt B.TXT,a.txt,c.dat B.TXT,a.txt,c.dat inner 10");
    // A file object has no folder members.
    EXPECT_EQ(Run("var t = new File(dir + '/list/a.txt'); trace('' + t.type + ' ' + t.size); t.files('*');"),
              "0 1|Warning: unknown method \"files\"");
}

TEST_F(FilesTest, CopyingFoldersAndFiles) {
    MakeFile("src/first.txt", "abc");
    MakeFile("src/sub/deep.txt", "defg");
    // Copying into the folder's own subfolder, onto its name spelled in other case, or with no
    // target fails. dst's size 7 is 3 + 4.
    EXPECT_EQ(Run("var s = new Folder(dir + '/src'); trace('' + s.copy(dir + '/dst') + ' ' + new Folder(dir + '/dst').size + ' '"
                  " + s.copy(dir + '/src/sub/inside') + ' ' + s.copy(dir + '/SRC') + ' ' + s.copy() + ' '"
                  " + new File(dir + '/src/first.txt').copy(dir + '/one.txt') + ' ' + new File(dir + '/one.txt').size);"),
              "true 7 false false false true 3");
    EXPECT_EQ(FileText("dst/sub/deep.txt"), "defg");
    EXPECT_FALSE(std::filesystem::exists(folder / "src" / "sub" / "inside"));
}

TEST_F(FilesTest, RenamingStaysInTheFolderAndMovingKeepsThePath) {
    MakeFile("r/old.txt", "x");
    MakeFile("r/other.txt", "y");
    // Renaming to '..', to a name with a separator or colon, to a number or to an existing file is
    // ignored. After move, g still names the old path, so its remove fails.
    EXPECT_EQ(Run("var f = new File(dir + '/r/old.txt'); f.name = 'new.txt'; trace(f.name + ' ' + File.exists(dir + '/r/new.txt'));"
                  "f.name = '..'; f.name = '..\\\\up.txt'; f.name = 'a/b'; f.name = 'x:y'; f.name = 5; f.name = 'other.txt'; trace(f.name);"
                  "var g = new File(dir + '/r/other.txt'); trace('' + g.move(dir + '/moved.txt') + ' ' + g.name + ' '"
                  " + File.exists(dir + '/moved.txt') + ' ' + g.remove() + ' ' + new File(dir + '/moved.txt').remove());"),
              "new.txt true|new.txt|true other.txt true false true");
    EXPECT_FALSE(std::filesystem::exists(folder / "up.txt"));
}

TEST_F(FilesTest, TimesAndAttributes) {
    MakeFile("t.txt", "time");
    // Times are milliseconds since 1970 and may be set from a number or a Date. Attribute bit 16
    // marks a folder; 128.9 is cut to 128, which clears the read-only bit.
    EXPECT_EQ(Run("var f = new File(dir + '/t.txt'); f.dateLastModified = 1000000000000; var m = f.dateLastModified;"
                  "f.dateLastAccessed = new Date(1100000000000); var c = f.dateLastAccessed; f.dateCreated = 'no';"
                  "trace('' + m + ' ' + c + ' ' + (f.attributes & 16) + ' ' + (new Folder(dir).attributes & 16));"
                  "f.attributes = 1; trace(f.attributes & 1); f.attributes = 128.9; trace(f.attributes & 1);"),
              "1000000000000 1100000000000 0 16|1|0");
    // Once the file is gone, dateCreated reads NaN while the other dates read false.
    EXPECT_EQ(Run("var f = new File(dir + '/t.txt'); f.remove(); trace('' + f.dateCreated + ' ' + f.dateLastModified + ' '"
                  " + f.dateLastAccessed + ' ' + f.size);"),
              "NaN false false 0");
}

TEST_F(FilesTest, LongPathsAreRefusedNotCut) {
    std::string longName(250, 'n');
    // dir plus a 250-character name passes the Windows path limit, so nothing is created under a
    // shortened name.
    EXPECT_EQ(Run("var name = '" + longName + "'; trace('' + show(new Folder(dir + '/' + name)) + ' ' + File.exists(dir + '/' + name)"
                  " + ' ' + new Folder(dir).copy(dir + '/' + name + name));"),
              "null false false");
}

TEST_F(FilesTest, Drives) {
    DWORD mask = GetLogicalDrives();
    char unused = 0;
    // Counting down from Z to D leaves the lowest free letter in unused.
    for (char c = 'Z'; c >= 'D'; --c)
        if (!(mask & (1u << (c - 'A')))) unused = c;
    ASSERT_NE(unused, 0);
    // The path is normalised to 'C:\'. A free letter, '1:', 'cc:' and a number give null, and the
    // first listed drive's path is three characters long.
    EXPECT_EQ(Run(std::string("var d = new Drive('c:\\\\windows'); trace('' + d.path + ' ' + d.rootFolder + ' ' + d.driveLetter + ' '"
                              " + d.driveType + ' ' + (d.totalSize > 0) + ' ' + (d.freeSpace <= d.totalSize) + ' ' + d.isReady + ' '"
                              " + (typeof d.fileSystem) + ' ' + d);"
                              "trace('' + show(Drive('") + unused + ":')) + ' ' + show(Drive('1:')) + ' ' + show(Drive('cc:')) + ' '"
                  " + show(new Drive(5)) + ' ' + (Drive.drives.length > 0) + ' ' + Drive.drives[0].path.length);"),
              "C:\\ C:\\ C fixed true true true string [Object Drive]|null null null null true 3");
}

}  // namespace
}  // namespace vantor::hostlib::test
