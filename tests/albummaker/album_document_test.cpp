// Editing album files: untouched lines keep their bytes, edits change only
// their own lines, and new entries are written so the saver reads them back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/album_document.h"
#include "text/utf8.h"

namespace albummaker {
namespace {

std::wstring AnsiAsLatin1(std::string_view bytes) {
  std::wstring text;
  for (char c : bytes) text += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return text;
}

AlbumDocument Load(const std::string& bytes) { return AlbumDocument::FromBytes(bytes, AnsiAsLatin1); }

const std::string Mark = "\xEF\xBB\xBF";

// Albums read and written back without an edit come out byte for byte.
TEST(AlbumDocument, KeepsEveryByteWithoutEdits) {
  const std::vector<std::string> albums = {
      "",
      Mark,
      Mark + "# Holidays\r\norder = shuffled\r\nbeach.jpg\r\n",
      "beach.jpg\nno final break.jpg",
      "mixed\r\nbreaks\nand\rcarriage returns\r\n\r\n",
      Mark + "  indented.jpg  \t\r\n\"quoted path.png\"\r\n; comment\r\norder: SHUFFLE\r\n",
      Mark + "bad|name.jpg\r\nC:\\x:y.jpg\r\norder = sideways\r\nunknown = 1\r\n",
      Mark + "caf\xC3\xA9\\\xF0\x9F\x93\xB7.jpg\r\n",
      Mark + "broken \xC3 utf-8\r\nok.jpg\r\n",  // marked UTF-8 with a bad line: kept as it is
      "D:\\Scans\\**\r\n%USERPROFILE%\\Pictures\\*\r\n*\r\n",
  };
  for (const std::string& bytes : albums) {
    const AlbumDocument document = Load(bytes);
    EXPECT_EQ(document.ToBytes(), bytes) << bytes;
    EXPECT_FALSE(document.converted());
    EXPECT_FALSE(document.modified());
  }
}

TEST(AlbumDocument, ReadsEntriesAndOrderAsTheSaverDoes) {
  const AlbumDocument document =
      Load(Mark + "# c\r\norder = shuffled\r\na.jpg\r\nbad|name.jpg\r\nfolder\\**\r\norder = sideways\r\nb\\\r\n");
  ASSERT_EQ(document.EntryCount(), 3u);
  EXPECT_EQ(document.EntryText(0), L"a.jpg");
  EXPECT_EQ(document.Entry(1).kind, albums::EntryKind::FolderTree);
  EXPECT_EQ(document.Entry(1).path, L"folder");
  EXPECT_EQ(document.Entry(2).kind, albums::EntryKind::Folder);
  EXPECT_EQ(document.Order(), albums::AlbumOrder::Shuffled);  // the unknown value leaves it
}

struct EditCase {
  const char* name;
  std::string before;
  std::function<void(AlbumDocument&)> edit;
  std::string after;
};

// Each edit changes its own lines and nothing else.
TEST(AlbumDocument, EditsChangeOnlyTheirLines) {
  const std::string head = Mark + "# Trip  \r\n;keep me\r\nunknown: 1\r\n";
  const std::vector<EditCase> cases = {
      {"append", head + "a.jpg\r\n# between\r\nb.jpg\r\n",
       [](AlbumDocument& d) { d.InsertEntries(d.EntryCount(), {L"c.jpg", L"pics\\**"}); },
       head + "a.jpg\r\n# between\r\nb.jpg\r\nc.jpg\r\npics\\**\r\n"},
      {"append to a file without a final break", "a.jpg\nb.jpg",
       [](AlbumDocument& d) { d.InsertEntries(d.EntryCount(), {L"c.jpg"}); }, "a.jpg\nb.jpg\nc.jpg\n"},
      {"insert before", head + "a.jpg\r\nb.jpg\r\n", [](AlbumDocument& d) { d.InsertEntries(1, {L"n.jpg"}); },
       head + "a.jpg\r\nn.jpg\r\nb.jpg\r\n"},
      {"remove", head + "a.jpg\r\n# between\r\nb.jpg\r\nc.jpg\r\n", [](AlbumDocument& d) { d.RemoveEntries({2, 0}); },
       head + "# between\r\nb.jpg\r\n"},
      {"move keeps the comments in place", head + "a.jpg\r\n# between\r\n  b.jpg\r\nc.jpg",
       [](AlbumDocument& d) { d.MoveEntries({2}, 0); }, head + "c.jpg\r\n# between\r\na.jpg\r\n  b.jpg"},
      {"move down", "a.jpg\nb.jpg\nc.jpg\n", [](AlbumDocument& d) { d.MoveEntries({0}, 2); }, "b.jpg\na.jpg\nc.jpg\n"},
      {"move two to the end", "a.jpg\nb.jpg\nc.jpg\nd.jpg\n", [](AlbumDocument& d) { d.MoveEntries({0, 2}, 4); },
       "b.jpg\nd.jpg\na.jpg\nc.jpg\n"},
      {"order rewrites the last order line", head + "order = listed\r\na.jpg\r\nORDER : Listed\r\n",
       [](AlbumDocument& d) { d.SetOrder(albums::AlbumOrder::Shuffled); },
       head + "order = listed\r\na.jpg\r\norder = shuffled\r\n"},
      {"order added before the first entry", head + "a.jpg\r\n",
       [](AlbumDocument& d) { d.SetOrder(albums::AlbumOrder::Shuffled); }, head + "order = shuffled\r\na.jpg\r\n"},
      {"listed needs no line", head + "a.jpg\r\n", [](AlbumDocument& d) { d.SetOrder(albums::AlbumOrder::Listed); },
       head + "a.jpg\r\n"},
      {"new album", "", [](AlbumDocument& d) { d.InsertEntries(0, {L"a.jpg"}); }, Mark + "a.jpg\r\n"},
      {"a setting rewrites its own line, however it was written",
       head + "TRANSITION: Wipe\r\nmotion = panzoom\r\na.jpg\r\n",
       [](AlbumDocument& d) { d.SetSetting(albums::SettingId::Transition, int(albums::TransitionChoice::Push)); },
       head + "transition = push\r\nmotion = panzoom\r\na.jpg\r\n"},
      {"a new setting follows the album's settings", head + "order = shuffled\r\n\r\na.jpg\r\n",
       [](AlbumDocument& d) { d.SetSetting(albums::SettingId::Caption, int(albums::Caption::Both)); },
       head + "order = shuffled\r\ncaption = both\r\n\r\na.jpg\r\n"},
      {"a line with an unknown value stays", "transition = sparkle\na.jpg\n",
       [](AlbumDocument& d) { d.SetSetting(albums::SettingId::Transition, int(albums::TransitionChoice::Wipe)); },
       "transition = sparkle\ntransition = wipe\na.jpg\n"},
      {"durations in seconds", "duration = 2,5\na.jpg\n",
       [](AlbumDocument& d) { d.SetSetting(albums::SettingId::Duration, 1250); }, "duration = 1.25\na.jpg\n"},
      {"an album without entries", "# only",
       [](AlbumDocument& d) {
         d.SetSetting(albums::SettingId::Enlarge, 0);
         d.SetSetting(albums::SettingId::Motion, int(albums::Motion::PanZoom));
       },
       "# only\r\nenlarge = no\r\nmotion = panzoom\r\n"},
      {"the default needs no line", head + "a.jpg\r\n",
       [](AlbumDocument& d) {
         d.SetSetting(albums::SettingId::Enlarge, 1);
         d.SetSetting(albums::SettingId::Duration, 1000);
         d.SetSetting(albums::SettingId::Caption, int(albums::Caption::None));
       },
       head + "a.jpg\r\n"},
      {"an exclusion follows the album's last one", head + "a\\**\r\nEXCLUDE: a\\x\r\n# end\r\nb.jpg\r\n",
       [](AlbumDocument& d) { d.AddExclusion(L"exclude = **\\Scans"); },
       head + "a\\**\r\nEXCLUDE: a\\x\r\nexclude = **\\Scans\r\n# end\r\nb.jpg\r\n"},
      {"the first exclusion follows the last entry", head + "a\\**\r\n# end",
       [](AlbumDocument& d) { d.AddExclusion(L"exclude = a\\x.jpg"); },
       head + "a\\**\r\nexclude = a\\x.jpg\r\n# end"},
      {"an exclusion the album has is not added again", "a\\**\nexclude = A\\X\n",
       [](AlbumDocument& d) {
         EXPECT_FALSE(d.AddExclusion(L"exclude = a\\x"));
         EXPECT_FALSE(d.AddExclusion(L"a\\y"));  // no exclusion
         EXPECT_FALSE(d.modified());
       },
       "a\\**\nexclude = A\\X\n"},
      {"an exclusion's removal takes its own line alone", head + "exclude = x\r\na\\**\r\nexclude: **\\y\r\n",
       [](AlbumDocument& d) { d.RemoveExclusion(0); }, head + "a\\**\r\nexclude: **\\y\r\n"},
  };
  for (const EditCase& c : cases) {
    AlbumDocument document = Load(c.before);
    c.edit(document);
    EXPECT_EQ(document.ToBytes(), c.after) << c.name;
  }
}

// Settings read back from albums written by hand, in every spelling the format allows.
TEST(AlbumDocument, ReadsSettingsAsTheSaverDoes) {
  const AlbumDocument document = Load(
      "Transition : CrossFade\nduration=2,5\nMOTION:PanZoom\nenlarge = No\ncaption:BOTH\nORDER: shuffle\n"
      "caption = sideways\ntransition = dissolve\na.jpg\n");
  EXPECT_EQ(document.Setting(albums::SettingId::Transition), int(albums::TransitionChoice::Dissolve));  // the last counts
  EXPECT_EQ(document.Setting(albums::SettingId::Duration), 2500);
  EXPECT_EQ(document.Setting(albums::SettingId::Motion), int(albums::Motion::PanZoom));
  EXPECT_EQ(document.Setting(albums::SettingId::Enlarge), 0);
  EXPECT_EQ(document.Setting(albums::SettingId::Caption), int(albums::Caption::Both));  // the unknown value leaves it
  EXPECT_EQ(document.Order(), albums::AlbumOrder::Shuffled);
  const AlbumDocument plain = Load("a.jpg\n");
  EXPECT_EQ(plain.Setting(albums::SettingId::Duration), 1000);
  EXPECT_EQ(plain.Setting(albums::SettingId::Enlarge), 1);
  EXPECT_EQ(Load("duration = 10\n").Setting(albums::SettingId::Duration), albums::MaxTransitionMs);
  EXPECT_EQ(Load("duration = .1\n").Setting(albums::SettingId::Duration), albums::MinTransitionMs);
}

TEST(AlbumDocument, MoveReportsTheNewPlaces) {
  AlbumDocument document = Load("a.jpg\nb.jpg\nc.jpg\nd.jpg\n");
  EXPECT_EQ(document.MoveEntries({2, 3}, 1), (std::vector<size_t>{1, 2}));
  EXPECT_EQ(document.ToBytes(), "a.jpg\nc.jpg\nd.jpg\nb.jpg\n");
  EXPECT_TRUE(document.modified());
}

TEST(AlbumDocument, TextsThatAreNoEntriesAreNotAdded) {
  AlbumDocument document = Load("");
  EXPECT_EQ(document.InsertEntries(0, {L"# comment", L"order = listed", L"bad|name.jpg", L"ok.jpg"}), 1u);
  EXPECT_EQ(document.ToBytes(), Mark + "ok.jpg\r\n");
}

// UTF-16 and ANSI albums keep their text and are written as UTF-8 with a mark.
TEST(AlbumDocument, ConvertsOtherEncodingsToUtf8) {
  const std::string utf16 = std::string("\xFF\xFE", 2) + std::string("a\0.\0j\0p\0g\0\r\0\n\0\xE9\0.\0j\0p\0g\0", 22);
  const std::string ansi = "caf\xE9.jpg\r\n";
  for (const std::string& bytes : {utf16, ansi}) {
    const AlbumDocument document = Load(bytes);
    EXPECT_TRUE(document.converted());
    const std::string written = document.ToBytes();
    EXPECT_EQ(written.substr(0, 3), Mark);
    // The saver reads the same entries from the new file.
    const AlbumDocument again = Load(written);
    ASSERT_EQ(again.EntryCount(), document.EntryCount());
    for (size_t i = 0; i < again.EntryCount(); ++i) EXPECT_EQ(again.Entry(i).path, document.Entry(i).path);
  }
  EXPECT_EQ(Load(ansi).ToBytes(), Mark + "caf\xC3\xA9.jpg\r\n");
}

TEST(AlbumDocument, EntryLinesForPaths) {
  const struct {
    const wchar_t* path;
    albums::EntryKind kind;
    const wchar_t* line;
  } cases[] = {
      {L"C:\\Albums\\beach.jpg", albums::EntryKind::PictureOrFolder, L"beach.jpg"},
      {L"c:\\albums\\2024\\Rome", albums::EntryKind::Folder, L"2024\\Rome\\"},
      {L"C:\\Albums\\2024", albums::EntryKind::FolderTree, L"2024\\**"},
      {L"C:\\Albums", albums::EntryKind::FolderTree, L"**"},
      {L"C:\\Albums", albums::EntryKind::Folder, L"*"},
      {L"D:\\Scans\\cat.png", albums::EntryKind::PictureOrFolder, L"D:\\Scans\\cat.png"},
      {L"D:\\", albums::EntryKind::FolderTree, L"D:\\**"},
      {L"C:\\Albums\\#1.jpg", albums::EntryKind::PictureOrFolder, L".\\#1.jpg"},
      {L"C:\\Albums\\order = x.jpg", albums::EntryKind::PictureOrFolder, L".\\order = x.jpg"},
      {L"C:\\Albums\\ lead.jpg", albums::EntryKind::PictureOrFolder, L".\\ lead.jpg"},
      {L"C:\\AlbumsX\\a.jpg", albums::EntryKind::PictureOrFolder, L"C:\\AlbumsX\\a.jpg"},
  };
  for (const auto& c : cases) {
    const std::wstring line = EntryLineFor(L"C:\\Albums\\", c.path, c.kind);
    EXPECT_EQ(line, c.line) << unicode::ToUtf8(c.path);
    // And the saver reads the line back as that entry.
    const albums::AlbumLine parsed = albums::ParseAlbumLine(line);
    ASSERT_EQ(parsed.kind, albums::LineKind::Entry) << unicode::ToUtf8(line);
    EXPECT_EQ(parsed.entry.kind, c.kind);
  }
}

// Exclusion lines for what the user leaves out, read back as the show reads them.
TEST(AlbumDocument, ExclusionLinesForPaths) {
  const struct {
    std::wstring line;
    bool anyFolderNamed;
    const wchar_t* path;  // as the show reads it
  } cases[] = {
      {ExclusionLineFor(L"C:\\Albums\\", L"C:\\Albums\\2024\\Private"), false, L"2024\\Private"},
      {ExclusionLineFor(L"C:\\Albums\\", L"D:\\Photos\\blurry.jpg"), false, L"D:\\Photos\\blurry.jpg"},
      {ExclusionLineFor(L"C:\\Albums\\", L"C:\\Albums\\ lead"), false, L".\\ lead"},
      {ExclusionLineForFoldersNamed(L"@eaDir"), true, L"@eaDir"},
  };
  for (const auto& c : cases) {
    const albums::AlbumLine parsed = albums::ParseAlbumLine(c.line);
    ASSERT_EQ(parsed.kind, albums::LineKind::Exclusion) << unicode::ToUtf8(c.line);
    EXPECT_EQ(parsed.exclusion.anyFolderNamed, c.anyFolderNamed);
    EXPECT_EQ(parsed.exclusion.path, c.path);
  }
}

}  // namespace
}  // namespace albummaker
