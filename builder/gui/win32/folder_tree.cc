#include "builder/gui/win32/folder_tree.h"

#include <algorithm>
#include <vector>

namespace {
// An item's lParam says whether its branch has been read from the disk.
constexpr LPARAM kUnlisted = 0;
constexpr LPARAM kListed = 1;

std::vector<std::wstring> SplitPath(const std::wstring& path) {
  std::vector<std::wstring> parts;
  std::wstring part;
  for (wchar_t c : path) {
    if (c == L'\\' || c == L'/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}
}  // namespace

FolderTree::FolderTree(HWND parent, int id, RECT place) {
  // No lines or buttons at the top level, as a shell tree rooted above the drives shows them.
  tree_ = CreateWindowExW(
      WS_EX_CLIENTEDGE, WC_TREEVIEWW, L"",
      WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_SHOWSELALWAYS,
      place.left, place.top, place.right - place.left, place.bottom - place.top, parent,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  wchar_t drives[512] = {};
  const DWORD length = GetLogicalDriveStringsW(511, drives);
  for (const wchar_t* d = drives; d < drives + length && *d; d += wcslen(d) + 1) {
    std::wstring name(d);
    if (!name.empty() && name.back() == L'\\') name.pop_back();
    AddItem(TVI_ROOT, name);
  }
}

HTREEITEM FolderTree::AddItem(HTREEITEM parent, const std::wstring& name) {
  TVINSERTSTRUCTW insert{};
  insert.hParent = parent;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_CHILDREN | TVIF_PARAM;
  insert.item.pszText = const_cast<wchar_t*>(name.c_str());
  // Every folder may hold others until its branch is read.
  insert.item.cChildren = 1;
  insert.item.lParam = kUnlisted;
  return TreeView_InsertItem(tree_, &insert);
}

std::wstring FolderTree::PathOf(HTREEITEM item) const {
  std::vector<std::wstring> names;
  for (; item; item = TreeView_GetParent(tree_, item)) {
    wchar_t text[MAX_PATH] = {};
    TVITEMW data{};
    data.mask = TVIF_TEXT;
    data.hItem = item;
    data.pszText = text;
    data.cchTextMax = MAX_PATH;
    TreeView_GetItem(tree_, &data);
    names.emplace_back(text);
  }
  std::wstring path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!path.empty()) path += L'\\';
    path += *it;
  }
  if (names.size() == 1) path += L'\\';  // a drive's root
  return path;
}

void FolderTree::ListBranch(HTREEITEM item) {
  TVITEMW data{};
  data.mask = TVIF_PARAM;
  data.hItem = item;
  TreeView_GetItem(tree_, &data);
  if (data.lParam == kListed) return;

  std::wstring pattern = PathOf(item);
  if (pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                 FindExSearchLimitToDirectories, nullptr, 0);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != L"." && name != L"..") {
        names.push_back(name);
      }
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
  });
  for (const std::wstring& name : names) AddItem(item, name);

  data.mask = TVIF_PARAM | TVIF_CHILDREN;
  data.lParam = kListed;
  data.cChildren = names.empty() ? 0 : 1;
  TreeView_SetItem(tree_, &data);
}

HTREEITEM FolderTree::ChildNamed(HTREEITEM parent, const std::wstring& name) {
  HTREEITEM child = parent == TVI_ROOT ? TreeView_GetRoot(tree_) : TreeView_GetChild(tree_, parent);
  for (; child; child = TreeView_GetNextSibling(tree_, child)) {
    wchar_t text[MAX_PATH] = {};
    TVITEMW data{};
    data.mask = TVIF_TEXT;
    data.hItem = child;
    data.pszText = text;
    data.cchTextMax = MAX_PATH;
    TreeView_GetItem(tree_, &data);
    if (CompareStringOrdinal(text, -1, name.c_str(), -1, TRUE) == CSTR_EQUAL) return child;
  }
  return nullptr;
}

bool FolderTree::SelectFolder(const std::wstring& path) {
  HTREEITEM item = TVI_ROOT;
  for (const std::wstring& name : SplitPath(path)) {
    if (item != TVI_ROOT) {
      ListBranch(item);
      TreeView_Expand(tree_, item, TVE_EXPAND);
    }
    HTREEITEM child = ChildNamed(item, name);
    if (!child && item != TVI_ROOT) {
      // A folder the listing left out (Wine leaves out some of the Linux root's) is still
      // there to be chosen by its path.
      std::wstring path = PathOf(item);
      if (path.back() != L'\\') path += L'\\';
      const DWORD attributes = GetFileAttributesW((path + name).c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        child = AddItem(item, name);
      }
    }
    if (!child) return false;
    item = child;
  }
  if (item == TVI_ROOT) return false;
  TreeView_SelectItem(tree_, item);
  TreeView_EnsureVisible(tree_, item);
  return true;
}

std::wstring FolderTree::SelectedFolder() const {
  HTREEITEM item = TreeView_GetSelection(tree_);
  return item ? PathOf(item) : std::wstring();
}

void FolderTree::OnNotify(const NMHDR& header) {
  if (header.hwndFrom != tree_) return;
  if (header.code == TVN_ITEMEXPANDINGW) {
    const auto& change = reinterpret_cast<const NMTREEVIEWW&>(header);
    if (change.action & TVE_EXPAND) ListBranch(change.itemNew.hItem);
  } else if (header.code == NM_RCLICK) {
    // A right click selects the folder under the pointer, as a shell tree does.
    TVHITTESTINFO hit{};
    GetCursorPos(&hit.pt);
    ScreenToClient(tree_, &hit.pt);
    if (HTREEITEM item = TreeView_HitTest(tree_, &hit)) TreeView_SelectItem(tree_, item);
  }
}
