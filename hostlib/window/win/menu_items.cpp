/*
 * Keeps a table from allocated numeric menu command ids to script string identifiers, along with
 * each item's icon and the bitmap made from it, and puts items into system menus. InsertCommand
 * allocates an id, records the entry and then inserts the item. If the insertion fails, Forget
 * undoes the entry and releases the id. BuildMenu and FillMenu build nested menus from resource
 * item lists. RemoveAt and ForgetItemsOf walk pop-ups recursively so that every id under a removed
 * item goes back to the pool. Accelerators rebuilds keyboard shortcuts from the text after a tab
 * in the captions of items the table knows.
 */
#include "hostlib/window/win/menu_items.h"

#include "player/interaction.h"
#include "port/code_page.h"

namespace vantor::hostlib {

namespace {

// A negative position means append: with 3 items, -1 becomes 3.
UINT Position(HMENU menu, int position) { return position < 0 ? UINT(GetMenuItemCount(menu)) : UINT(position); }

// The icon file's name is taken relative to the program's folder; forward slashes work too.
std::wstring IconPath(const std::u16string& file) {
    // Widens code unit by code unit; forward slashes then become backslashes.
    std::wstring name(file.begin(), file.end());
    for (wchar_t& c : name)
        if (c == L'/') c = L'\\';
    // A drive letter ("C:...") or a leading backslash counts as a full path and is returned as is.
    // A one-character name always goes through the program folder.
    if (name.size() > 1 && (name[1] == L':' || name[0] == L'\\')) return name;
    wchar_t program[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring folder(program, n);
    // Keeps everything up to and including the last backslash: "D:\app\run.exe" with "icons/a.ico"
    // gives "D:\app\icons\a.ico". If there is no backslash, npos + 1 is 0 and the name stays bare.
    return folder.substr(0, folder.find_last_of(L'\\') + 1) + name;
}

// The icon drawn into a 32-bit bitmap with its transparency, which a menu item shows as is.
HBITMAP IconBitmap(HICON icon) {
    BITMAPINFO info{};
    // The negative height makes a top-down 16x16 section with 32 bits per pixel.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 16, -16, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(screen);
    // The screen DC is needed only to create the section and the compatible DC, so it is released
    // at once.
    ReleaseDC(nullptr, screen);
    if (bitmap) {
        // The old object is selected back before DeleteDC so the bitmap is not left selected in a
        // DC that is about to be deleted.
        HGDIOBJ old = SelectObject(dc, bitmap);
        DrawIconEx(dc, 0, 0, icon, 16, 16, 0, nullptr, DI_NORMAL);
        SelectObject(dc, old);
    }
    DeleteDC(dc);
    return bitmap;
}

// Both the disabled and the grayed flag map to MFS_DISABLED.
UINT StateOf(uint32_t flags) {
    UINT state = 0;
    if (flags & (MenuItemDisabled | MenuItemGrayed)) state |= MFS_DISABLED;
    if (flags & MenuItemChecked) state |= MFS_CHECKED;
    if (flags & MenuItemDefault) state |= MFS_DEFAULT;
    return state;
}

std::wstring ItemText(HMENU menu, int position) {
    wchar_t text[512] = L"";
    int n = GetMenuStringW(menu, UINT(position), text, 512, MF_BYPOSITION);
    // A zero or negative count gives an empty string.
    return std::wstring(text, size_t(n > 0 ? n : 0));
}

// Only text after the first tab counts; ParseHotKey reporting key 0 means there is no shortcut.
std::optional<ACCEL> ShortcutOf(const std::wstring& text, UINT command) {
    size_t tab = text.find(L'\t');
    if (tab == std::wstring::npos) return std::nullopt;
    std::wstring shortcut = text.substr(tab + 1);
    CHotKey key = ParseHotKey(WideToAnsi(std::u16string(shortcut.begin(), shortcut.end())));
    if (key.key == 0) return std::nullopt;
    // FVIRTKEY makes key.key a virtual-key code; each modifier bit adds the matching accelerator
    // flag.
    BYTE flags = FVIRTKEY;
    if (key.modifiers & HotCtrl) flags |= FCONTROL;
    if (key.modifiers & HotShift) flags |= FSHIFT;
    if (key.modifiers & HotAlt) flags |= FALT;
    return ACCEL{flags, WORD(key.key), WORD(command)};
}

}  // namespace

// Frees the icon and bitmap of every entry still in the table.
CMenuItemTable::~CMenuItemTable() {
    for (auto& [command, entry] : entries_) {
        if (entry.icon) DestroyIcon(entry.icon);
        if (entry.bitmap) DeleteObject(entry.bitmap);
    }
}

bool CMenuItemTable::InsertCommand(HMENU menu, int position, const std::u16string& identifier,
                                   const std::u16string& caption, const std::u16string& iconFile, uint32_t flags) {
    // When no id is free, nothing is loaded and the menu is left untouched.
    std::optional<uint32_t> command = ids_.Allocate(WideToAnsi(identifier));
    if (!command) return false;
    CEntry entry{identifier};
    if (!iconFile.empty()) {
        // If the icon fails to load, the item is still inserted, with text only.
        entry.icon = HICON(LoadImageW(nullptr, IconPath(iconFile).c_str(), IMAGE_ICON, 16, 16, LR_LOADFROMFILE));
        if (entry.icon) entry.bitmap = IconBitmap(entry.icon);
    }
    std::wstring text(caption.begin(), caption.end());
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_ID | MIIM_STRING | MIIM_STATE | (entry.bitmap ? MIIM_BITMAP : 0);
    item.wID = *command;
    // Points at the local copy, which outlives the InsertMenuItemW call.
    item.dwTypeData = text.data();
    item.fState = StateOf(flags);
    item.hbmpItem = entry.bitmap;
    // The entry is stored before insertion; on failure, Forget destroys its icon and bitmap and
    // releases the id.
    entries_[*command] = entry;
    if (InsertMenuItemW(menu, Position(menu, position), TRUE, &item)) return true;
    Forget(*command);
    return false;
}

// Appends items in order and stops at the first failure, leaving earlier items in place for the
// caller to clean up.
bool CMenuItemTable::FillMenu(HMENU menu, const std::vector<CMenuItemSpec>& items) {
    for (const CMenuItemSpec& item : items) {
        if (item.flags & MenuItemSeparator) {
            if (!InsertSeparator(menu, -1)) return false;
        } else if (item.flags & MenuItemPopup) {
            HMENU popup = CreatePopupMenu();
            if (!popup) return false;
            std::wstring caption(item.caption.begin(), item.caption.end());
            // The pop-up is attached before its children are filled. Only if attaching fails is it
            // still unowned here and destroyed.
            if (!InsertPopupItem(menu, -1, popup, caption)) {
                DestroyMenu(popup);
                return false;
            }
            if (!FillMenu(popup, item.children)) return false;
        } else if (!InsertCommand(menu, -1, item.id, item.caption, item.iconFile, item.flags)) {
            return false;
        }
    }
    return true;
}

HMENU CMenuItemTable::BuildMenu(const std::vector<CMenuItemSpec>& items) {
    HMENU menu = CreateMenu();
    // Returns the null from a failed CreateMenu, or the filled menu. On failure, the entries are
    // forgotten while the items can still be read, and only then is the menu destroyed.
    if (!menu || FillMenu(menu, items)) return menu;
    ForgetItemsOf(menu);
    DestroyMenu(menu);
    return nullptr;
}

bool CMenuItemTable::RemoveAt(HMENU menu, int position) {
    if (position < 0 || position >= GetMenuItemCount(menu)) return false;
    // For a pop-up, every id beneath it is released; otherwise the item's own id. Forget ignores
    // ids it has no entry for.
    if (HMENU popup = GetSubMenu(menu, position))
        ForgetItemsOf(popup);
    else
        Forget(GetMenuItemID(menu, position));
    // Removing by position also destroys a pop-up's submenu.
    return DeleteMenu(menu, UINT(position), MF_BYPOSITION) != FALSE;
}

// Changes only the table; the menu keeps its items.
void CMenuItemTable::ForgetItemsOf(HMENU menu) {
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        if (HMENU popup = GetSubMenu(menu, i))
            ForgetItemsOf(popup);
        else
            Forget(GetMenuItemID(menu, i));
    }
}

// Releasing the id lets a later InsertCommand reuse it.
void CMenuItemTable::Forget(UINT command) {
    auto it = entries_.find(command);
    if (it == entries_.end()) return;
    if (it->second.icon) DestroyIcon(it->second.icon);
    if (it->second.bitmap) DeleteObject(it->second.bitmap);
    entries_.erase(it);
    ids_.Release(command);
}

const std::u16string* CMenuItemTable::IdentifierOf(UINT command) const {
    auto it = entries_.find(command);
    // The pointer stays valid until that entry is forgotten.
    return it == entries_.end() ? nullptr : &it->second.identifier;
}

// Depth-first: the shortcuts of a pop-up's items come in menu order at the pop-up's place.
std::vector<ACCEL> CMenuItemTable::Accelerators(HMENU menu) const {
    std::vector<ACCEL> table;
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        if (HMENU popup = GetSubMenu(menu, i)) {
            std::vector<ACCEL> inner = Accelerators(popup);
            table.insert(table.end(), inner.begin(), inner.end());
            continue;
        }
        UINT command = GetMenuItemID(menu, i);
        // Items that InsertCommand did not insert get no accelerator.
        if (!IdentifierOf(command)) continue;
        if (std::optional<ACCEL> shortcut = ShortcutOf(ItemText(menu, i), command)) table.push_back(*shortcut);
    }
    return table;
}

bool InsertPopupItem(HMENU menu, int position, HMENU popup, const std::wstring& caption) {
    // The pop-up handle is passed as the item id, as MF_POPUP requires.
    return InsertMenuW(menu, Position(menu, position), MF_BYPOSITION | MF_POPUP | MF_STRING, UINT_PTR(popup),
                       caption.c_str()) != FALSE;
}

bool InsertSeparator(HMENU menu, int position) {
    return InsertMenuW(menu, Position(menu, position), MF_BYPOSITION | MF_SEPARATOR, 0, nullptr) != FALSE;
}

void SetItemCaption(HMENU menu, UINT command, const std::wstring& caption) {
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_STRING;
    item.dwTypeData = const_cast<wchar_t*>(caption.c_str());
    // FALSE selects the item by command id, not by position; the result is ignored.
    SetMenuItemInfoW(menu, command, FALSE, &item);
}

}  // namespace vantor::hostlib
