// The items of script menus: the table from command identifiers to string identifiers (and
// the items' icons), and the system menu calls that add, remove and find them.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "hostlib/window/menu_ids.h"
#include "hostlib/window/menu_resource.h"

namespace vantor::hostlib {

class CMenuItemTable {
public:
    CMenuItemTable() = default;
    CMenuItemTable(const CMenuItemTable&) = delete;
    CMenuItemTable& operator=(const CMenuItemTable&) = delete;
    ~CMenuItemTable();

    // Inserts a command item at the position (-1 appends) with the menu flags of a resource
    // item; false when no identifier is free or the system refuses the item.
    bool InsertCommand(HMENU menu, int position, const std::u16string& identifier, const std::u16string& caption,
                       const std::u16string& iconFile, uint32_t flags);
    // A menu bar made from resource items, or null (nothing kept) when an item fails.
    HMENU BuildMenu(const std::vector<CMenuItemSpec>& items);
    // Removes the item at the position and everything below it.
    bool RemoveAt(HMENU menu, int position);
    // Drops the entries of every item of the menu and its pop-ups.
    void ForgetItemsOf(HMENU menu);
    const std::u16string* IdentifierOf(UINT command) const;
    // Accelerators for the items of the menu and its pop-ups whose text has a shortcut
    // after a tab.
    std::vector<ACCEL> Accelerators(HMENU menu) const;

private:
    struct CEntry {
        std::u16string identifier;
        HICON icon = nullptr;
        HBITMAP bitmap = nullptr;  // the icon as the menu draws it
    };
    bool FillMenu(HMENU menu, const std::vector<CMenuItemSpec>& items);
    void Forget(UINT command);

    CMenuCommandIds ids_;
    std::map<UINT, CEntry> entries_;
};

bool InsertPopupItem(HMENU menu, int position, HMENU popup, const std::wstring& caption);
bool InsertSeparator(HMENU menu, int position);
void SetItemCaption(HMENU menu, UINT command, const std::wstring& caption);

}  // namespace vantor::hostlib
