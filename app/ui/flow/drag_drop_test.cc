// The drag-and-drop objects called as a drag loop calls them, the path helpers and the two
// callbacks on real files in temporary trees.
#include "app/ui/flow/drag_drop.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "app/ui/flow/drag_drop_callbacks.h"
#include "app/ui/flow/drop_paths.h"
#include "app/ui/testing/dialogs_fixture.h"
#include "platform/fs/directory.h"
#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"
#include "platform/win/window.h"

namespace gx {
namespace {

namespace pw = sarnovel::platform;
using pw::testing::TempTree;

const FORMATETC kDrop{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};

// The objects have private destructors, so a smart pointer has to give up its reference through
// Release instead of deleting.
struct Releaser {
  void operator()(IUnknown* p) const { p->Release(); }
};
template <class T>
using Ref = std::unique_ptr<T, Releaser>;

// A DataObject starts at zero references, so one is added here for the Ref to drop. DropSource and
// DropTarget start at one and go into a Ref directly.
Ref<DataObject> MakeData(const std::vector<std::u16string>& paths) {
  auto* data = new DataObject(paths);
  data->AddRef();
  return Ref<DataObject>(data);
}

// Copies the whole block, header included, before releasing the medium. A failed GetData gives an
// empty string, which the size check in the test then catches.
std::string BlockBytes(IDataObject* data) {
  STGMEDIUM medium{};
  FORMATETC format = kDrop;
  if (data->GetData(&format, &medium) != S_OK) return {};
  const auto* p = static_cast<const char*>(pw::GlobalLock(medium.hGlobal));
  std::string bytes(p, pw::GlobalSize(medium.hGlobal));
  pw::GlobalUnlock(medium.hGlobal);
  ReleaseStgMedium(&medium);
  return bytes;
}

// Reads through GetData, so what comes back is the list in a copy of the stored block, not the
// block itself.
std::vector<std::u16string> Paths(IDataObject* data) {
  STGMEDIUM medium{};
  FORMATETC format = kDrop;
  if (data->GetData(&format, &medium) != S_OK) return {};
  auto paths = ReadDropFileList(medium.hGlobal);
  ReleaseStgMedium(&medium);
  return paths;
}

// The block belongs to the caller, who frees it unless it is handed over by a SetData with release
// set.
HGLOBAL Block(const std::string& bytes) {
  HGLOBAL block = pw::GlobalAlloc(pw::GHND, bytes.size());
  std::memcpy(pw::GlobalLock(block), bytes.data(), bytes.size());
  pw::GlobalUnlock(block);
  return block;
}

// The size is 20 for the header, 2 * 9 and 2 * 5 for the paths with their terminators, and 2 for
// the end of the list: 50.
TEST(DataObject, TwoPathsMakeOneFiftyByteFileDropBlockThatReadsBack) {
  auto data = MakeData({u"C:\\a.txt", u"/b/c"});  // 8 and 4 units
  const std::string bytes = BlockBytes(data.get());
  ASSERT_EQ(bytes.size(), 50u);
  uint32_t header[5];
  std::memcpy(header, bytes.data(), sizeof header);
  EXPECT_EQ(header[0], 20u);
  EXPECT_EQ(header[1] | header[2] | header[3], 0u);
  EXPECT_EQ(header[4], 1u);
  // The text of the second path starts at 20 + 18 = 38 and fills 8 bytes, so from 46 on only the
  // two terminators are left.
  EXPECT_EQ(bytes.substr(46), std::string(4, '\0'));  // the last path's terminator and the list's

  STGMEDIUM medium{};
  FORMATETC format = kDrop;
  ASSERT_EQ(data->GetData(&format, &medium), S_OK);
  EXPECT_EQ(DragQueryFileW(medium.hGlobal, 0xFFFFFFFFu, nullptr, 0), 2u);
  char16_t small[4];
  EXPECT_EQ(DragQueryFileW(medium.hGlobal, 0, small, 4), 3u);  // cut to the buffer, terminated
  EXPECT_EQ(std::u16string(small), u"C:\\");
  // With two paths the valid indexes are 0 and 1; index 2 copies nothing.
  EXPECT_EQ(DragQueryFileW(medium.hGlobal, 2, small, 4), 0u);
  ReleaseStgMedium(&medium);
  EXPECT_EQ(Paths(data.get()), (std::vector<std::u16string>{u"C:\\a.txt", u"/b/c"}));
}

// The first path has 701 units, well over the 260 of MAX_PATH, so a fixed buffer of that size
// would cut it. The second holds bytes that are not valid UTF-8 and must survive the conversion.
TEST(DataObject, LongAndNonUtf8PathsReadBackWhole) {
  const std::u16string long_path = u"/" + std::u16string(700, u'x');
  const std::u16string raw = pw::Utf8ToUtf16Lossless("/tmp/\xff\xfe-name");
  auto data = MakeData({long_path, raw});
  EXPECT_EQ(Paths(data.get()), (std::vector<std::u16string>{long_path, raw}));
}

TEST(DataObject, BadBlocksReadAsNoPaths) {
  // The explicit length of 20 is needed because the literal contains null bytes, at which a plain
  // string constructor would stop.
  const std::string header("\x14\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x01\0\0\0", 20);
  // In order: 12 of the 20 header bytes; a zero in the last header word, which marks wide text; a
  // list offset of 255 in a far smaller block; and the text "ab" running up to the end of the
  // block with no null after it.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"short header", header.substr(0, 12)},
      {"narrow characters", std::string("\x14\0\0\0", 4) + std::string(16, '\0') + "a\0\0\0"},
      {"offset past the end", std::string("\xff\0\0\0", 4) + header.substr(4) + "a\0\0\0"},
      {"path without terminator", header + std::string("a\0b\0", 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reading does not take the block over, so the loop frees it after both checks.
    HGLOBAL block = Block(c.bytes);
    EXPECT_EQ(DragQueryFileW(block, 0xFFFFFFFFu, nullptr, 0), 0u);
    EXPECT_TRUE(ReadDropFileList(block).empty());
    pw::GlobalFree(block);
  }
}

TEST(DataObject, GetDataComparesTheFormatOnlyAndASecondSetKeepsTheFirst) {
  auto data = MakeData({u"/first"});
  // Differs from the stored format in storage kind and index but not in clipboard format, so it
  // must still match.
  FORMATETC file_kind = kDrop;
  file_kind.tymed = TYMED_FILE;
  file_kind.lindex = 3;
  EXPECT_EQ(data->QueryGetData(&file_kind), S_OK);
  STGMEDIUM medium{};
  ASSERT_EQ(data->GetData(&file_kind, &medium), S_OK);
  ReleaseStgMedium(&medium);

  FORMATETC text{13, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  EXPECT_EQ(data->QueryGetData(&text), DV_E_FORMATETC);
  EXPECT_EQ(data->GetData(&text, &medium), DV_E_FORMATETC);

  // The result is true although "/second" is dropped: format and storage kind are already held, so
  // SetData releases the new block and answers S_OK.
  EXPECT_TRUE(SetDropFileList(data.get(), {u"/second"}));  // handed over and released
  EXPECT_EQ(Paths(data.get()), std::vector<std::u16string>{u"/first"});

  // Without handing over, the object keeps a copy and the caller still owns its block.
  HGLOBAL mine = Block("hello");
  STGMEDIUM lent{TYMED_HGLOBAL, mine, nullptr};
  // The 0 keeps ownership with the test. Its block is still 5 bytes long afterwards and is freed
  // before the data is read back, so the read can only succeed from the object's own copy.
  EXPECT_EQ(data->SetData(&text, &lent, 0), S_OK);
  EXPECT_EQ(pw::GlobalSize(mine), 5u);
  pw::GlobalFree(mine);
  ASSERT_EQ(data->GetData(&text, &medium), S_OK);
  EXPECT_EQ(std::string(static_cast<const char*>(pw::GlobalLock(medium.hGlobal)), 5), "hello");
  pw::GlobalUnlock(medium.hGlobal);
  ReleaseStgMedium(&medium);

  IEnumFORMATETC* formats = nullptr;
  ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, &formats), S_OK);
  FORMATETC got[3];
  ULONG fetched = 0;
  // Three are asked for and two are held, hence S_FALSE with a fetched count of 2. They come in
  // the order they were set.
  EXPECT_EQ(formats->Next(3, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(got[0].cfFormat, CF_HDROP);
  EXPECT_EQ(got[1].cfFormat, 13);
  formats->Release();
  // A pointer that is not null, never followed, shows that the refused direction really writes
  // null to the output.
  formats = reinterpret_cast<IEnumFORMATETC*>(1);
  EXPECT_EQ(data->EnumFormatEtc(DATADIR_SET, &formats), E_NOTIMPL);
  EXPECT_EQ(formats, nullptr);
}

TEST(DataObject, AnEmptyListStoresNothingAndOnlyItsInterfacesAnswer) {
  // The constructor ignores the false that SetDropFileList returns for an empty list, so this is a
  // usable object with no formats.
  auto data = MakeData({});
  FORMATETC format = kDrop;
  EXPECT_EQ(data->QueryGetData(&format), DV_E_FORMATETC);
  EXPECT_FALSE(SetDropFileList(data.get(), {}));
  void* p = nullptr;
  EXPECT_EQ(data->QueryInterface(Iid::kDataObject, &p), S_OK);
  EXPECT_EQ(p, static_cast<IDataObject*>(data.get()));
  // Gives back the reference QueryInterface added; without it the count would stay at one and the
  // object would never be deleted.
  data->Release();
  // Starts from a non-null value so that the check for null below proves the refusal cleared it.
  p = data.get();
  EXPECT_EQ(data->QueryInterface(Iid::kDropTarget, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(data->GetDataHere(&format, nullptr), E_NOTIMPL);
  EXPECT_EQ(data->DAdvise(&format, 0, nullptr, nullptr), E_NOTIMPL);
}

// Writes the calls down in order, with only the x coordinate, so that one comparison checks which
// phases arrived, their order and the point passed on.
struct RecordingTarget : IDropTargetCallback {
  void OnDragEnter(POINTL pt) override { calls.push_back("enter " + std::to_string(pt.x)); }
  void OnDragOver(POINTL pt) override { calls.push_back("over " + std::to_string(pt.x)); }
  void OnDragLeave() override { calls.push_back("leave"); }
  void OnDrop(POINTL, const std::vector<std::u16string>& p) override {
    calls.push_back("drop");
    paths = p;
  }
  std::vector<std::string> calls;
  std::vector<std::u16string> paths;
};

// Records the accepted flag as part of the text, so the two kinds of drop can be told apart in the
// list.
struct RecordingSource : IDropSourceCallback {
  void OnDrop(bool accepted) override { calls.push_back(accepted ? "drop accepted" : "drop refused"); }
  void OnCancel() override { calls.push_back("cancel"); }
  std::vector<std::string> calls;
};

TEST(DropTarget, ADragWithoutFilesShowsNoDropAndItsDropCallsNothing) {
  auto callback = std::make_shared<RecordingTarget>();
  // The window may be null here because the target only stores it for window() and does not use it
  // in the drag calls.
  Ref<DropTarget> target(new DropTarget(nullptr, callback));
  // Made from an empty list and then given another format, so the object does hold data but no
  // file list.
  auto text_only = MakeData({});
  HGLOBAL block = Block("text");
  FORMATETC text{13, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{TYMED_HGLOBAL, block, nullptr};
  // The 1 hands the block over, so the test must not free it.
  text_only->SetData(&text, &medium, 1);

  // Set to copy before each call, so that a target which left the effect alone would fail the
  // check.
  DWORD effect = DROPEFFECT_COPY;
  EXPECT_EQ(target->DragEnter(text_only.get(), MK_LBUTTON, {5, 6}, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  effect = DROPEFFECT_COPY;
  target->DragOver(MK_LBUTTON, {7, 8}, &effect);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  effect = DROPEFFECT_COPY;
  EXPECT_EQ(target->Drop(text_only.get(), 0, {7, 8}, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  // The drop is missing from the list: a refused drag reports enter and over only.
  EXPECT_EQ(callback->calls, (std::vector<std::string>{"enter 5", "over 7"}));

  // A file list is accepted, and its paths reach the callback whole.
  const std::u16string long_path = u"/" + std::u16string(300, u'p');
  auto files = MakeData({u"/a", long_path});
  target->DragEnter(files.get(), MK_LBUTTON, {1, 1}, &effect);
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  // After leaving, a new DragEnter has to decide again before the drop; the same files are
  // accepted a second time.
  target->DragLeave();
  target->DragEnter(files.get(), MK_LBUTTON, {2, 2}, &effect);
  target->Drop(files.get(), 0, {3, 3}, &effect);
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  // Only the last entry is checked, since the calls of the refused drag are still in the list.
  EXPECT_EQ(callback->calls.back(), "drop");
  EXPECT_EQ(callback->paths, (std::vector<std::u16string>{u"/a", long_path}));
}

TEST(DropSource, EscapeCancelsAHeldButtonContinuesAReleaseDrops) {
  auto callback = std::make_shared<RecordingSource>();
  Ref<DropSource> source(new DropSource(callback));
  EXPECT_EQ(source->QueryContinueDrag(0, MK_LBUTTON), S_OK);
  // The button is held here as well, so this shows that Escape wins over it.
  EXPECT_EQ(source->QueryContinueDrag(1, MK_LBUTTON), DRAGDROP_S_CANCEL);
  EXPECT_EQ(source->QueryContinueDrag(0, 0), DRAGDROP_S_DROP);  // no feedback yet: effect none
  EXPECT_EQ(source->GiveFeedback(DROPEFFECT_COPY), DRAGDROP_S_USEDEFAULTCURSORS);
  // The copy effect given just before is remembered, so the same call that was refused above now
  // counts as accepted.
  EXPECT_EQ(source->QueryContinueDrag(0, 0), DRAGDROP_S_DROP);
  // The first call, with the button held, leaves no entry: three entries for four calls.
  EXPECT_EQ(callback->calls, (std::vector<std::string>{"cancel", "drop refused", "drop accepted"}));

  Ref<DropSource> bare(new DropSource());  // a source without a callback still answers
  EXPECT_EQ(bare->QueryContinueDrag(1, 0), DRAGDROP_S_CANCEL);
  EXPECT_EQ(bare->QueryContinueDrag(0, 0), DRAGDROP_S_DROP);
}

}  // namespace
}  // namespace gx

namespace sarnovel::ui {
namespace {

namespace pw = platform;
using pw::testing::TempTree;

// Turns a thrown runtime_error into its text, and "(none)" when the call returns normally, so that
// a missing exception fails the comparison. Other exception types pass through to the test
// framework.
std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(none)";
}

// Uses lstat, so a link to a folder does not count as a folder.
bool IsFolder(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(DropPaths, MakeDirectoriesCreatesMissingLevelsAndLeavesExistingOnes) {
  TempTree tree;
  const std::string folder = tree.Folder("have");
  struct stat before, after;
  ::stat(folder.c_str(), &before);
  // Run with and without a trailing slash. A new entry inside the folder would change its
  // modification time, which is compared before and after.
  MakeDirectories(tree.Path16("have"));
  MakeDirectories(tree.Path16("have/"));
  ::stat(folder.c_str(), &after);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(before.st_nlink, after.st_nlink);  // no folder made inside

  // Doubled slashes and "." drop out, and "c/.." cancels before anything is made, so a/b/d exists
  // but a/b/c was never created.
  MakeDirectories(tree.Path16("a//b/./c/../d"));
  EXPECT_TRUE(IsFolder(tree.Path("a/b/d")));
  EXPECT_FALSE(pw::testing::Exists(tree.Path("a/b/c")));

  // Deeper than PATH_MAX.
  std::string deep = "deep";
  // 4 + 30 * 201 = 6034 characters, over the 4096 of PATH_MAX on Linux. A plain lstat would refuse
  // such a path, so the check uses LstatPath.
  for (int i = 0; i < 30; ++i) deep += "/" + std::string(200, 'd');
  MakeDirectories(tree.Path16(deep));
  struct stat deep_st;
  EXPECT_EQ(pw::LstatPath(tree.Path(deep), &deep_st), 0);
  EXPECT_TRUE(S_ISDIR(deep_st.st_mode));
  tree.Write("file", "x");
  EXPECT_EQ(ErrorOf([] { MakeDirectories(u""); }), "Path is empty.");
  EXPECT_EQ(ErrorOf([&] { MakeDirectories(tree.Path16("file/sub")); }), "Failed to create directory: 20");  // ENOTDIR
  EXPECT_EQ(tree.Read(tree.Path("file")), "x");
}

TEST(DropPaths, NormalisedPathsAndPathParts) {
  const std::u16string cwd = GetWorkingDirectory();
  // The "." and the doubled slash vanish and ".." removes "b", which leaves /a/c/d.
  EXPECT_EQ(GetNormalizedPath(u"/a/./b/../c//d"), u"/a/c/d");
  EXPECT_EQ(GetNormalizedPath(u"x/y"), cwd + u"/x/y");
  // 22 is EINVAL on Linux.
  EXPECT_EQ(ErrorOf([] { GetNormalizedPath(u""); }), "Failed to normalize path. Error code: 22");
  const std::u16string long_path = u"/" + std::u16string(400, u'n') + u"/file.tar.gz";
  EXPECT_EQ(GetNormalizedPath(long_path), long_path);

  // The rows fix the edge cases: a file directly under the root keeps "/" as its folder, a bare
  // name has an empty one, a dot in a folder name gives no extension, a name that starts with its
  // only dot is all extension, and of two dots the last one counts.
  const struct {
    std::u16string path, name, folder, extension;
  } rows[] = {
      {u"/home/u/report.txt", u"report.txt", u"/home/u", u".txt"},
      {u"/top", u"top", u"/", u""},
      {u"plain", u"plain", u"", u""},
      {u"/a.b/noext", u"noext", u"/a.b", u""},
      {u"/d/.hidden", u".hidden", u"/d", u".hidden"},
      {long_path, u"file.tar.gz", u"/" + std::u16string(400, u'n'), u".gz"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(Utf8FromWide(r.path));
    EXPECT_EQ(GetPathFileName(r.path), r.name);
    EXPECT_EQ(GetPathFolder(r.path), r.folder);
    EXPECT_EQ(GetPathExtension(r.path), r.extension);
  }
  // The byte 0xFF is not valid UTF-8; going to UTF-16 and back must return it unchanged, or such a
  // file could not be found again.
  EXPECT_EQ(Utf8FromWide(pw::Utf8ToUtf16Lossless("\xff-x")), "\xff-x");
}

TEST(DropPaths, ACopiedTreeKeepsItsFilesAndFollowsNoLink) {
  TempTree tree;
  tree.Write("src/top.txt", "top");
  // The length is given because the contents start with a null byte.
  tree.Write("src/sub/inner.bin", std::string("\0\1\2", 3));
  tree.Folder("src/empty");
  tree.Write("outside/secret", "secret");
  tree.Symlink(tree.Path("outside/secret"), "src/link_file");
  tree.Symlink(tree.Path("outside"), "src/link_folder");
  // Opening a pipe without a writer could block the copy, so it has to be passed over, as the
  // links are.
  tree.Fifo("src/pipe");
  const std::string raw_name = "src/\xfe\xff.dat";
  tree.Write(raw_name, "raw");

  CopyDirectoryContents(tree.Path16("src"), tree.Path16("dst"), true);
  EXPECT_EQ(TempTree::Read(tree.Path("dst/top.txt")), "top");
  EXPECT_EQ(TempTree::Read(tree.Path("dst/sub/inner.bin")), std::string("\0\1\2", 3));
  EXPECT_TRUE(IsFolder(tree.Path("dst/empty")));
  EXPECT_EQ(TempTree::Read(tree.Path("dst/\xfe\xff.dat")), "raw");
  EXPECT_FALSE(pw::testing::Exists(tree.Path("dst/link_file")));
  EXPECT_FALSE(pw::testing::Exists(tree.Path("dst/link_folder")));
  EXPECT_FALSE(pw::testing::Exists(tree.Path("dst/pipe")));

  // A second copy meets its own files: nothing is overwritten, the first clash in listing order
  // is reported.
  tree.Write("dst/top.txt", "changed");
  // Both files already exist in dst, but src/sub is listed before src/top.txt, so the clash named
  // is the one inside sub.
  EXPECT_EQ(ErrorOf([&] { CopyDirectoryContents(tree.Path16("src"), tree.Path16("dst"), false); }),
            "Failed to copy file: " + tree.Path("src/sub/inner.bin"));
  EXPECT_EQ(TempTree::Read(tree.Path("dst/top.txt")), "changed");

  EXPECT_EQ(ErrorOf([&] { CopyDirectoryContents(tree.Path16("none"), tree.Path16("d2"), false); }),
            "Source directory does not exist.");
  // The parent "none" is missing. Unlike MakeDirectories, the copy does not create the levels
  // above its destination.
  EXPECT_EQ(ErrorOf([&] { CopyDirectoryContents(tree.Path16("src"), tree.Path16("none/d3"), false); }),
            "Failed to create destination directory.");
  // A link to a folder passes the existence check but is refused when its files are listed, hence
  // a different message from that of a missing source.
  EXPECT_EQ(ErrorOf([&] { CopyDirectoryContents(tree.Path16("src/link_folder"), tree.Path16("d4"), false); }),
            "Failed to find files in source directory.");
  tree.Write("a_file", "keep");
  EXPECT_EQ(ErrorOf([&] { CopyDirectoryContents(tree.Path16("src"), tree.Path16("a_file"), false); }),
            "Failed to create destination directory.");  // its first folder cannot go under a file
  EXPECT_EQ(TempTree::Read(tree.Path("a_file")), "keep");
}

class DropCallbacks : public SOUI::testing::DialogsTest {
 protected:
  // Builds a status window that fills the 600 by 100 host, so the pixel sampled at 596, 96 lies in
  // its background.
  DropCallbacks() {
    host.GetRoot()->CreateChildren(u"<root><window name=\"status\" pos=\"0,0,-0,-0\"/></root>");
    host.Create(nullptr, 0, 0, 600, 100);
    status = host.FindChildByName(u"status");
  }
  // The destructor body runs before the members are destroyed, so host is still valid when its
  // native window goes.
  ~DropCallbacks() override { pw::DestroyWindow(host.GetHwnd()); }
  // Far from the text.
  uint32_t Colour() { return kit::test::PixelAt(host, 596, 96) & 0xFFFFFF; }

  SOUI::SHostWnd host;
  // Owned by host and only looked up here; it must not be deleted.
  SOUI::SWindow* status = nullptr;
  TempTree tree;
};

TEST_F(DropCallbacks, TheTargetCopiesEachDroppedFileAndOverwritesNothing) {
  tree.Write("in/a.txt", "new a");
  tree.Write("in/b.txt", "new b");
  tree.Folder("in/folder");
  tree.Write("out/b.txt", "old b");
  // The folder out/more does not exist yet; only OnDrop makes it.
  DropTargetCallback callback(status, tree.Path16("out/more"));
  EXPECT_EQ(status->GetWindowText(), u"Nothing happen");
  EXPECT_EQ(Colour(), 0xEAEAEAu);
  callback.OnDragEnter({});
  EXPECT_EQ(status->GetWindowText(), u"Somthing Enter");
  EXPECT_EQ(Colour(), 0xFF00EAu);
  callback.OnDragOver({});
  EXPECT_EQ(status->GetWindowText(), u"Someting draging");
  callback.OnDragLeave();
  EXPECT_EQ(status->GetWindowText(), u"Nothing happen");

  // One good file, then a folder and a missing path. The last two fail to copy without an error
  // text, so the window still shows the drop message afterwards.
  callback.OnDrop({}, {tree.Path16("in/a.txt"), tree.Path16("in/folder"), tree.Path16("in/gone.txt")});
  EXPECT_EQ(status->GetWindowText(), u"Something Drop, Please look " + tree.Path16("out/more"));
  EXPECT_EQ(Colour(), 0x9B59B6u);
  EXPECT_EQ(TempTree::Read(tree.Path("out/more/a.txt")), "new a");
  EXPECT_FALSE(pw::testing::Exists(tree.Path("out/more/folder")));

  DropTargetCallback into_out(status, tree.Path16("out"));
  // The name that clashes comes first, so the copy of a.txt shows that the loop goes on after a
  // failed file.
  into_out.OnDrop({}, {tree.Path16("in/b.txt"), tree.Path16("in/a.txt")});
  EXPECT_EQ(TempTree::Read(tree.Path("out/b.txt")), "old b");
  EXPECT_EQ(TempTree::Read(tree.Path("out/a.txt")), "new a");

  // A destination under a file: the helper's error is shown, nothing escapes.
  DropTargetCallback bad(status, tree.Path16("out/b.txt/sub"));
  // MakeDirectories throws before any copy starts, and its message replaces the drop text; 20 is
  // ENOTDIR.
  bad.OnDrop({}, {tree.Path16("in/a.txt")});
  EXPECT_EQ(status->GetWindowText(), u"Failed to create directory: 20");
  EXPECT_EQ(TempTree::Read(tree.Path("out/b.txt")), "old b");
}

TEST_F(DropCallbacks, TheSourceWritesPlaceholdersOnlyWhereNothingIs) {
  tree.Write("out/exists.txt", "precious");
  std::vector<int> waits;
  // Records the requested times instead of sleeping, so the test runs without delay. It refers to
  // waits, which is declared before the callback and so outlives it.
  auto wait = [&](int ms) { waits.push_back(ms); };
  DropSourceCallback callback(status, {tree.Path16("out/new/file.txt"), tree.Path16("out/exists.txt")}, wait);
  EXPECT_EQ(status->GetWindowText(), u"Draging out");
  EXPECT_EQ(Colour(), 0x3498DBu);

  // A refused drop changes the window but must neither wait nor create the folder for the first
  // path.
  callback.OnDrop(false);
  EXPECT_EQ(status->GetWindowText(), u"Dropping");
  EXPECT_TRUE(waits.empty());
  EXPECT_FALSE(pw::testing::Exists(tree.Path("out/new")));

  callback.OnDrop(true);
  // One wait for the whole drop, not one for each of the two paths.
  EXPECT_EQ(waits, std::vector<int>{1000});
  EXPECT_EQ(Colour(), 0x74FF5Eu);
  EXPECT_EQ(TempTree::Read(tree.Path("out/new/file.txt")), std::string(DropSourceCallback::kPlaceholder));
  EXPECT_EQ(TempTree::Read(tree.Path("out/exists.txt")), "precious");

  callback.OnCancel();
  // The cancel adds its own wait to the one from the accepted drop.
  EXPECT_EQ(waits.size(), 2u);
  EXPECT_EQ(status->GetWindowText(), u"Cancelling drag drop");
  EXPECT_EQ(Colour(), 0xFF9E4Fu);
}

}  // namespace
}  // namespace sarnovel::ui
