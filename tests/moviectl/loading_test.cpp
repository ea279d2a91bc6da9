// Loading as titles do it: movies into clips (with MovieClipLoader's reports), XML documents,
// LoadVars and loadVariables, SharedObject values that outlive the player, addresses handed to
// the host, and paths that must stay inside the title's folder. Files come from a map served
// through the player's file callback, resolved the way hosts resolve them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "asm_calls.h"
#include "moviectl/core/title_paths.h"
#include "moviectl/timeline/player.h"
#include "played_movie.h"

using namespace moviectl;
using namespace swftest;

namespace {

using Lines = std::vector<std::string>;

// Builds the swfgen description of a one-frame 200 by 200 movie; `script` is pasted inside a JSON
// string, so it must already be JSON-escaped, which is why each line break is written as a
// backslash and n.
std::string movieJson(const std::string& script, int version = 7) {
  return R"({"version": )" + std::to_string(version) + R"(, "width": 200, "height": 200, "frames": [{"asm": ")" +
         script + R"("}]})";
}

// Returns the generated bytes as a std::string so they can sit in a file map beside text files; a
// failed generation only marks the test failed, and the string may then be empty.
std::string swfOf(const std::string& json) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(swfgen::generate(json, bytes, error)) << error;
  return std::string(bytes.begin(), bytes.end());
}

// A title in the folder "/title" whose files are `files` (names relative to the folder),
// started once the player knows how to read them.
struct Title {
  Player player;
  Lines trace;
  std::map<std::string, std::string> files;
  std::vector<std::string> asked;  // resolved paths the player read
  // Each address handed to the host, as the url, one space and the window name, so an empty window
  // leaves a trailing space.
  std::vector<std::string> opened;

  // The hooks are set before load because loading runs the first frame's script at once; the tests
  // read trace lines and file reads straight after construction.
  explicit Title(const std::string& script, std::map<std::string, std::string> f = {}) : files(std::move(f)) {
    player.onTrace = [this](const std::string& s) { trace.push_back(s); };
    player.readFile = [this](const std::string& url, std::string& bytes) {
      std::string path;
      // A refused url returns here before it is recorded, so `asked` only holds paths inside the
      // folder.
      if (!resolveTitlePath("/title", url, false, path)) return false;
      asked.push_back(path);
      // Drops the seven characters of "/title/" to get the map key, e.g. "/title/chapter.swf"
      // becomes "chapter.swf".
      auto it = files.find(path.substr(7));
      if (it == files.end()) return false;
      bytes = it->second;
      return true;
    };
    player.onOpenUrl = [this](const std::string& url, const std::string& window) {
      opened.push_back(url + " " + window);
    };
    std::string swf = swfOf(movieJson(script));
    EXPECT_TRUE(player.load(reinterpret_cast<const uint8_t*>(swf.data()), swf.size()));
  }
  Lines takeTrace() { return std::exchange(trace, {}); }
  // Advances `n` frames and returns every trace line since the last take, including lines from
  // load unless takeTrace ran first.
  Lines framesLater(int n) {
    for (int i = 0; i < n; ++i) player.advance();
    return takeTrace();
  }
  // First root child with that name, in the container's order; nullptr when none matches.
  DisplayObject* child(const std::string& name) {
    for (auto& kv : player.root()->children)
      if (kv.second->name == name) return kv.second;
    return nullptr;
  }
};

TEST(TitlePaths, StayInsideTheTitleFolderUnlessAllowed) {
  struct Case {
    const char* folder;
    const char* url;
    bool allowOutside;
    const char* want;  // nullptr: refused
  } cases[] = {
      {"/t", "a.swf", false, "/t/a.swf"},
      {"/t/", "sub/./b.xml?x=1", false, "/t/sub/b.xml"},
      {"C:\\t", "sub/../c.txt", false, "C:\\t\\c.txt"},
      {"/t", "file://d.swf", false, "/t/d.swf"},
      {"/t", "../secret.txt", false, nullptr},
      {"/t", "sub/../../secret.txt", false, nullptr},
      {"/t", "../shared.txt", true, "/t/../shared.txt"},
      {"/t", "/etc/passwd", false, nullptr},
      {"/t", "C:\\windows\\win.ini", false, nullptr},
      {"/t", "C:\\data\\x.swf", true, "C:/data/x.swf"},
      {"/t", "http://host/a.swf", false, nullptr},
      {"/t", "http://host/a.swf", true, nullptr},
      {"/t", "", false, nullptr},
      {"/t", "./", false, nullptr},
  };
  for (const Case& c : cases) {
    std::string out;
    bool ok = resolveTitlePath(c.folder, c.url, c.allowOutside, out);
    EXPECT_EQ(ok, c.want != nullptr) << c.url;
    if (ok && c.want) {
      EXPECT_EQ(out, c.want) << c.url;
    }
  }
}

TEST(Loading, AChapterLoadsIntoAHolderClipAFrameLater) {
  std::string chapter = swfOf(movieJson("push 'chapter '\\npush '_url'\\ngetVariable\\nadd2\\ntrace\\n"
                                        "push '_x'\\ngetVariable\\ntrace\\nstop"));
  Title t(call("", "createEmptyMovieClip", {"'holder'", "1"}) + setMember("holder", "_x", "30") +
              setMember("holder", "before", "1") + call("holder", "loadMovie", {"'chapter.swf'"}) + "stop",
          {{"chapter.swf", chapter}});
  // Nothing has run yet: loadMovie takes effect when the next frame plays.
  EXPECT_EQ(t.takeTrace(), Lines{});
  // _url is the url as requested, not the resolved path, and the content sits at the holder's x of
  // 30.
  EXPECT_EQ(t.framesLater(1), (Lines{"chapter chapter.swf", "30"}));
  // The content went, the clip's own variables with it; its place stayed.
  Title again(call("", "createEmptyMovieClip", {"'holder'", "1"}) + setMember("holder", "before", "1") +
                  call("holder", "loadMovie", {"'chapter.swf'"}) + "stop",
              {{"chapter.swf", chapter}});
  again.framesLater(1);
  DisplayObject* holder = again.child("holder");
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->url, "chapter.swf");
  Value before = again.player.getMember(Value(holder->object), "before");
  // The holder keeps its name and place, but the variable set before loading is gone.
  EXPECT_TRUE(before.isUndefined());
}

TEST(Loading, MovieClipLoaderReportsEachStepOrTheFailure) {
  std::string chapter = swfOf(movieJson("push 'chapter runs'\\ntrace\\nstop"));
  // Each handler is a function of c and e stored on `l` under its event name, tracing the name and
  // its second argument, so start, complete and init show "undefined".
  auto handler = [](const char* name) {
    return "push 'l'\\ngetVariable\\npush '" + std::string(name) + "'\\nfunction '' 'c' 'e'\\npush '" + name +
           " '\\npush 'e'\\ngetVariable\\nadd2\\ntrace\\nend\\nsetMember\\n";
  };
  // `mcl` gets the Object `l` as its only listener; clips `a` and `b` are the load targets.
  std::string script = "push 'mcl'\\npush 0\\npush 'MovieClipLoader'\\nnewObject\\nsetVariable\\n"
                       "push 'l'\\npush 0\\npush 'Object'\\nnewObject\\nsetVariable\\n" +
                       handler("onLoadStart") + handler("onLoadProgress") + handler("onLoadComplete") +
                       handler("onLoadInit") + handler("onLoadError") + call("mcl", "addListener", {"@l"}) +
                       call("", "createEmptyMovieClip", {"'a'", "1"}) + call("", "createEmptyMovieClip", {"'b'", "2"});
  Title ok(script + call("mcl", "loadClip", {"'chapter.swf'", "@a"}) + "stop", {{"chapter.swf", chapter}});
  // The progress report carries the whole file size, and onLoadInit comes after the chapter's own
  // first-frame trace.
  EXPECT_EQ(ok.framesLater(1),
            (Lines{"onLoadStart undefined", "onLoadProgress " + std::to_string(chapter.size()),
                   "onLoadComplete undefined", "chapter runs", "onLoadInit undefined"}));
  Title missing(script + call("mcl", "loadClip", {"'nothing.swf'", "@a"}) +
                    call("mcl", "loadClip", {"'../outside.swf'", "@b"}) + "stop",
                {{"chapter.swf", chapter}});
  // A missing file and a path refused for leaving the folder give the same URLNotFound.
  EXPECT_EQ(missing.framesLater(1), (Lines{"onLoadError URLNotFound", "onLoadError URLNotFound"}));
  // The path out of the folder was never even looked up.
  EXPECT_EQ(missing.asked, Lines{"/title/nothing.swf"});
}

TEST(Loading, XmlDocumentsBecomeNodeTrees) {
  std::string items = "<?xml version=\"1.0\"?>\n<items>\n";
  for (int i = 1; i <= 50; ++i) items += "  <item id=\"" + std::to_string(i) + "\">text " + std::to_string(i) + "</item>\n";
  items += "</items>\n";
  // `y` and `z` are built from strings to show serialising and the status of a malformed document.
  std::string script =
      "push 'x'\\npush 0\\npush 'XML'\\nnewObject\\nsetVariable\\n" + setMember("x", "ignoreWhite", "true") +
      "push 'x'\\ngetVariable\\npush 'onLoad'\\nfunction '' 'ok'\\npush 'ok'\\ngetVariable\\ntrace\\n" +
      "push 'this'\\ngetVariable\\npush 'firstChild'\\ngetMember\\npush 'childNodes'\\ngetMember\\npush 'length'\\ngetMember\\ntrace\\n" +
      "push 'this'\\ngetVariable\\npush 'firstChild'\\ngetMember\\npush 'lastChild'\\ngetMember\\npush 'attributes'\\ngetMember\\npush 'id'\\ngetMember\\ntrace\\n" +
      "push 'this'\\ngetVariable\\npush 'firstChild'\\ngetMember\\npush 'firstChild'\\ngetMember\\npush 'nextSibling'\\ngetMember\\n"
      "push 'firstChild'\\ngetMember\\npush 'nodeValue'\\ngetMember\\ntrace\\n"
      "push 'this'\\ngetVariable\\npush 'loaded'\\ngetMember\\ntrace\\nend\\nsetMember\\n" +
      traceCall("x", "load", {"'items.xml'"}) + traceCall("x", "send", {"'http://host/'"}) +
      "push 'y'\\npush \\\"<a b='1'><c/>&amp;</a>\\\"\\npush 1\\npush 'XML'\\nnewObject\\nsetVariable\\n" +
      traceCall("y", "toString", {}) + traceMembers("y", {"status"}) +
      "push 'z'\\npush '<a><b></a>'\\npush 1\\npush 'XML'\\nnewObject\\nsetVariable\\n" + traceMembers("z", {"status"}) +
      "stop";
  Title t(script, {{"items.xml", items}});
  // load answers true and send false; `y` comes back with double-quoted attributes, "<c />" and
  // the entity still escaped; `z`, whose <b> is never closed, gets status -10.
  EXPECT_EQ(t.takeTrace(), (Lines{"true", "false", "<a b=\"1\"><c />&amp;</a>", "0", "-10"}));
  // With ignoreWhite the indent text is dropped, so the root element, not the declaration, is
  // firstChild and has exactly the 50 items.
  EXPECT_EQ(t.framesLater(1), (Lines{"true", "50", "50", "text 2", "true"}));
}

TEST(Loading, VariablesArriveThroughLoadVarsAndLoadVariables) {
  std::string onLoad = "function '' 'ok'\\npush 'ok'\\ngetVariable\\ntrace\\npush 'this'\\ngetVariable\\npush 'name'\\n"
                       "getMember\\ntrace\\nend\\n";
  std::string script = "push 'lv'\\npush 0\\npush 'LoadVars'\\nnewObject\\nsetVariable\\n"
                       "push 'lv'\\ngetVariable\\npush 'onLoad'\\n" + onLoad + "setMember\\n" +
                       "push 'gone'\\npush 0\\npush 'LoadVars'\\nnewObject\\nsetVariable\\n"
                       "push 'gone'\\ngetVariable\\npush 'onLoad'\\n" + onLoad + "setMember\\n" +
                       call("lv", "load", {"'vars.txt'"}) + call("gone", "load", {"'missing.txt'"}) +
                       call("", "createEmptyMovieClip", {"'c'", "1"}) + call("c", "loadVariables", {"'vars.txt'"}) + "stop";
  // The file opens with a UTF-8 byte order mark that must not join the first name; "+" decodes to
  // a space and "%25" to "%".
  Title t(script, {{"vars.txt", "\xEF\xBB\xBFname=Ann+Lee&count=3%25"}});
  // `lv` reports first, then `gone` reports failure with no `name`.
  EXPECT_EQ(t.framesLater(1), (Lines{"true", "Ann Lee", "false", "undefined"}));
  DisplayObject* c = t.child("c");
  ASSERT_NE(c, nullptr);
  // loadVariables puts the values on clip `c` itself.
  EXPECT_EQ(t.player.toString(t.player.getMember(Value(c->object), "count")), "3%");
}

TEST(Loading, WebAndMailAddressesGoToTheHostButNeverLocalFiles) {
  Title t("push 'http://example.invalid/page'\\npush '_blank'\\ngetURL2 0\\n"
          "push 'mailto:a@b.invalid'\\npush ''\\ngetURL2 0\\n"
          "push 'setup.exe'\\npush '_blank'\\ngetURL2 0\\n"
          "push 'notepad.exe'\\npush ''\\ngetURL2 0\\nstop");
  EXPECT_EQ(t.opened, (Lines{"http://example.invalid/page _blank", "mailto:a@b.invalid "}));
}

// A fresh folder of the system's temporary files, removed with the test.
struct TempFolder {
  // The name mixes the object's address and a random number; the destructor removes the folder
  // with everything written into it.
  std::filesystem::path path;
  TempFolder() {
    path = std::filesystem::temp_directory_path() /
           ("moviectl-so-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + "-" + std::to_string(std::rand()));
    std::filesystem::create_directories(path);
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
};

TEST(SharedObjects, ValuesSurviveARestartOfThePlayer) {
  TempFolder folder;
  // Sets `so` to SharedObject.getLocal('prefs'); the 1 is the argument count.
  std::string getLocal = "push 'so'\\npush 'prefs'\\npush 1\\npush 'SharedObject'\\ngetVariable\\npush 'getLocal'\\n"
                         "callMethod\\nsetVariable\\n";
  // Each run makes a new Player on the same folder and destroys it on return, so a value seen in a
  // later run came back from the folder; only load-time trace lines are returned.
  auto run = [&](const std::string& script) {
    std::vector<uint8_t> swf;
    std::string error;
    EXPECT_TRUE(swfgen::generate(movieJson(script + "stop"), swf, error)) << error;
    Player p;
    Lines trace;
    p.onTrace = [&](const std::string& s) { trace.push_back(s); };
    p.sharedObjectFolder = folder.path.string();
    EXPECT_TRUE(p.load(swf.data(), swf.size()));
    return trace;
  };
  // initArray pops the count 2, then true as element 0 and 'x' as element 1, so `list` is [true,
  // "x"].
  EXPECT_EQ(run(getLocal + "push 'so'\\ngetVariable\\npush 'data'\\ngetMember\\npush 'score'\\npush 12.5\\nsetMember\\n" +
                "push 'so'\\ngetVariable\\npush 'data'\\ngetMember\\npush 'name'\\npush 'Ann:5'\\nsetMember\\n" +
                "push 'so'\\ngetVariable\\npush 'data'\\ngetMember\\npush 'list'\\npush 'x'\\npush true\\npush 2\\n"
                "initArray\\nsetMember\\n" +
                traceCall("so", "flush", {})),
            Lines{"true"});
  // A name climbing out of the folder and an empty name both make getLocal return null.
  EXPECT_EQ(run(getLocal + traceMembers("so", {"data", "score"}) + traceMembers("so", {"data", "name"}) +
                "push 'so'\\ngetVariable\\npush 'data'\\ngetMember\\npush 'list'\\ngetMember\\npush 1\\ngetMember\\ntrace\\n" +
                traceCall("SharedObject", "getLocal", {"'../escape'"}) + traceCall("SharedObject", "getLocal", {"''"})),
            (Lines{"12.5", "Ann:5", "x", "null", "null"}));
  // A damaged file gives what came before the damage, and nothing breaks.
  std::FILE* f = std::fopen((folder.path / "prefs.sol").string().c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("VSO1\no3;5:score" "n7;" "4:name" "s999999:x", f);
  std::fclose(f);
  EXPECT_EQ(run(getLocal + traceMembers("so", {"data", "score"}) + traceMembers("so", {"data", "name"})),
            (Lines{"7", "undefined"}));
}

TEST(SharedObjects, FlushFailsWithoutAFolder) {
  // PlayedMovie sets no sharedObjectFolder, so flush has nowhere to write and traces false.
  PlayedMovie p(movieJson("push 'so'\\npush 'x'\\npush 1\\npush 'SharedObject'\\ngetVariable\\npush 'getLocal'\\n"
                          "callMethod\\nsetVariable\\n" + traceCall("so", "flush", {}) + "stop"));
  EXPECT_EQ(p.takeTrace(), Lines{"false"});
}

}  // namespace
