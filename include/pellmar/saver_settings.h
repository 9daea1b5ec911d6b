// Where the saver keeps its settings, for every program that reads or writes
// them: the saver (its string table and its reads), the album maker. Plain
// macros first, so that the resource script takes the same texts.
#pragma once

#define PELLMAR_PROFILE_FILE "control.ini"
#define PELLMAR_PROFILE_SECTION "ScreenSaver.Pellmar Slide Show"
#define PELLMAR_DEFAULT_ALBUM "sample.abm"

#ifndef RC_INVOKED
// The profile file and its section.
constexpr char SaverProfileFile[] = PELLMAR_PROFILE_FILE;
constexpr char SaverProfileSection[] = PELLMAR_PROFILE_SECTION;
// `Album` when the profile has none.
constexpr char SaverDefaultAlbum[] = PELLMAR_DEFAULT_ALBUM;
#endif
