// Resource and command ids of the album maker.
#pragma once

#define IDI_ALBUMS 100
#define IDR_MAIN_MENU 200
#define IDR_ACCELERATORS 201

// Commands: menu items, accelerators and the buttons that carry the same id.
#define ID_ALBUM_NEW 1001
#define ID_ALBUM_RENAME 1002
#define ID_ALBUM_DUPLICATE 1003
#define ID_ALBUM_DELETE 1004
#define ID_ALBUM_SAVE 1005
#define ID_ALBUM_USE 1006
#define ID_ALBUM_PLAY 1007
#define ID_ALBUM_REFRESH 1008
#define ID_FILE_EXIT 1009
#define ID_ENTRY_ADD_PICTURES 1101
#define ID_ENTRY_ADD_FOLDER 1102
#define ID_ENTRY_ADD_FOLDER_TREE 1103
#define ID_ENTRY_REMOVE 1104
#define ID_ENTRY_UP 1105
#define ID_ENTRY_DOWN 1106
#define ID_ORDER_LISTED 1107
#define ID_ORDER_SHUFFLED 1108
#define ID_VIEW_LIST 1109  // the pictures as a list of rows
#define ID_VIEW_GRID 1110  // the pictures as a grid of thumbnails
#define ID_VIEW_PREVIEW 1111  // the show itself, in the pictures' place
#define ID_EXCLUDE_FOLDER 1112         // leave out a folder with its subfolders
#define ID_EXCLUDE_PICTURE 1113        // leave out pictures
#define ID_EXCLUDE_FOLDERS_NAMED 1114  // leave out every folder of a name
#define ID_EXCLUDE_REMOVE 1115         // take the chosen exclusion back
#define ID_EXCLUDE_CHOSEN 1116         // leave out the pictures chosen in the list
#define ID_DELETE_SELECTION 1201  // Delete: the album or the entries, by focus

// Child windows.
#define IDC_ALBUM_LIST 2001
#define IDC_ENTRY_LIST 2002
#define IDC_PICTURE_LIST 2003
#define IDC_ORDER 2100  // the order's list, the first of the show settings (SettingControlId)
#define IDC_STATUS 2005
#define IDC_ALBUM_TITLE 2006
#define IDC_PICTURE_GRID 2007
#define IDC_PREVIEW 2008
#define IDC_EXCLUSION_LIST 2009
