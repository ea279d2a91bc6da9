/*
 * Keeps the status bar's pane records, colours and progress value, and paints the bar from them.
 * Init adds a leading "Ready" pane to the given texts, gives each pane an identifier and a width
 * measured from its text, then lays the panes out and sets their texts. Layout turns the widths
 * into right edges, with pane 0 taking the space left over. Paint fills the background and draws
 * each pane's progress, icon, text and border. Until Init succeeds the pane list is empty, and
 * Layout does nothing.
 */
#include "player/win/status_bar_look.h"

#include <commctrl.h>

namespace vantor {

namespace {

constexpr UINT kReadyPaneId = 46936, kFirstTextPaneId = 46937;
constexpr int kMinBarHeight = 20, kTextMargin = 8, kIconIndent = 18, kTextIndent = 6;

// Measures with the bar's own font; otherwise the DC's default font would give different widths.
int TextWidth(HWND bar, const std::wstring& text) {
    HDC dc = GetDC(bar);
    HGDIOBJ old = SelectObject(dc, HGDIOBJ(SendMessageW(bar, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(bar, dc);
    return size.cx;
}

void Fill(HDC dc, const RECT& rect, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

}  // namespace

// The match is exact and case-sensitive; any other name gives 0.
UINT IndicatorId(const std::wstring& name) {
    static const std::pair<const wchar_t*, UINT> kIndicators[] = {{L"EXT", 0xE700}, {L"CAPS", 0xE701}, {L"NUM", 0xE702},
                                                                 {L"SCRL", 0xE703}, {L"OVR", 0xE704},  {L"REC", 0xE705},
                                                                 {L"KANA", 0xE706}};
    for (const auto& [text, id] : kIndicators)
        if (name == text) return id;
    return 0;
}

// The defaults come from system colours, in the order background, frame, text, progress bar and
// progress text.
CStatusBarLook::CStatusBarLook()
    : colors{GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNTEXT),
             GetSysColor(COLOR_HOTLIGHT), GetSysColor(COLOR_HIGHLIGHTTEXT)} {}

CStatusBarLook::~CStatusBarLook() = default;

bool CStatusBarLook::Init(fw::CStatusBar& bar, const std::vector<std::wstring>& texts) {
    if (!bar.Handle()) return false;
    std::vector<std::wstring> all{L"Ready"};
    all.insert(all.end(), texts.begin(), texts.end());
    panes_.assign(all.size(), CStatusPane{});
    for (size_t i = 0; i < all.size(); ++i) {
        UINT indicator = IndicatorId(all[i]);
        // With texts {"Page", "CAPS", "Zoom"}, the panes get kReadyPaneId, kFirstTextPaneId,
        // 0xE701 and kFirstTextPaneId + 2, because the text ids follow the position, not a
        // separate count.
        panes_[i].id = i == 0 ? kReadyPaneId : indicator ? indicator : kFirstTextPaneId + UINT(i - 1);
        // Width is the text's pixel extent plus an 8-pixel margin.
        panes_[i].width = TextWidth(bar.Handle(), all[i]) + kTextMargin;
    }
    SendMessageW(bar.Handle(), SB_SETMINHEIGHT, kMinBarHeight, 0);
    Layout(bar);
    // Texts are set after Layout so that the bar already has that many parts.
    for (size_t i = 0; i < all.size(); ++i) bar.SetPaneText(int(i), all[i]);
    return true;
}

void CStatusBarLook::Layout(fw::CStatusBar& bar) const {
    if (panes_.empty()) return;
    RECT client{};
    GetClientRect(bar.Handle(), &client);
    int others = 0;
    for (size_t i = 1; i < panes_.size(); ++i) others += panes_[i].width;
    std::vector<int> edges;
    // With a 500-pixel bar and other panes of 60 and 80, pane 0 ends at 360, and the edges are
    // 360, 420 and then -1. The start is clamped at 0 when the panes are wider than the bar.
    int x = std::max(0, int(client.right) - others);
    edges.push_back(x);
    for (size_t i = 1; i < panes_.size(); ++i) edges.push_back(x += panes_[i].width);
    // -1 makes the last part reach the bar's right edge, whatever its width.
    edges.back() = -1;
    bar.SetPanes(edges);
    // A WM_SIZE with zeros lets the status bar control recompute its own size and position.
    SendMessageW(bar.Handle(), WM_SIZE, 0, 0);
}

void CStatusBarLook::Paint(const fw::CStatusBar& bar, HDC dc, const RECT& client) const {
    Fill(dc, client, colors[0]);
    HGDIOBJ oldFont = SelectObject(dc, HGDIOBJ(SendMessageW(bar.Handle(), WM_GETFONT, 0, 0)));
    SetBkMode(dc, TRANSPARENT);
    for (int i = 0; i < bar.PaneCount(); ++i) PaintPane(bar, dc, i);
    SelectObject(dc, oldFont);
}

void CStatusBarLook::PaintPane(const fw::CStatusBar& bar, HDC dc, int index) const {
    RECT rect = bar.PaneRect(index);
    // Panes the bar has beyond the look's list are drawn with no icon, border or disabled state.
    const CStatusPane* pane = size_t(index) < panes_.size() ? &panes_[size_t(index)] : nullptr;
    bool showsProgress = index == 0 && progress >= 0 && progress <= 100;
    if (showsProgress) {
        RECT done = rect;
        // Progress 40 over a 200-pixel pane fills the left 80 pixels.
        done.right = done.left + (rect.right - rect.left) * progress / 100;
        Fill(dc, done, colors[3]);
    }
    SetTextColor(dc, showsProgress ? colors[4] : colors[2]);
    if (!pane || !pane->disabled) {
        RECT text = rect;
        // The icon is drawn only in panes wider than 15 pixels, centred vertically; otherwise the
        // text gets a smaller indent.
        if (pane && pane->icon && rect.right - rect.left > 15) {
            DrawIconEx(dc, rect.left + 1, rect.top + (rect.bottom - rect.top - 16) / 2, pane->icon, 16, 16, 0, nullptr,
                       DI_NORMAL);
            text.left += kIconIndent;
        } else {
            text.left += kTextIndent;
        }
        std::wstring label = bar.PaneText(index);
        DrawTextW(dc, label.c_str(), int(label.size()), &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
    if (pane && pane->border) {
        HBRUSH frame = CreateSolidBrush(colors[1]);
        FrameRect(dc, &rect, frame);
        DeleteObject(frame);
    }
}

}  // namespace vantor
