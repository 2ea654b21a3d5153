#pragma once
// The folder tree of Dravimont's Windows window: a tree view whose top level is the drives and
// whose branches are listed from the disk the first time they are opened, so a start never
// waits for a whole drive to be read.
#include <windows.h>
// The common controls need the declarations above.
#include <commctrl.h>

#include <string>

class FolderTree {
 public:
  // Makes the tree view as a child of parent and lists the drives.
  FolderTree(HWND parent, int id, RECT place);

  HWND Handle() const { return tree_; }
  // The path of the selected folder (no final backslash except for a drive's root), UTF-16;
  // empty when none is selected.
  std::wstring SelectedFolder() const;
  // Opens the branches down to path, selects it and scrolls it into view; false when the tree
  // has no such folder.
  bool SelectFolder(const std::wstring& path);
  // The parent's WM_NOTIFY for this tree: lists a branch as it is opened.
  void OnNotify(const NMHDR& header);

 private:
  std::wstring PathOf(HTREEITEM item) const;
  HTREEITEM AddItem(HTREEITEM parent, const std::wstring& name);
  void ListBranch(HTREEITEM item);
  HTREEITEM ChildNamed(HTREEITEM parent, const std::wstring& name);

  HWND tree_ = nullptr;
};
