#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vantrel {

// The desktop Trash, laid out as every Linux desktop shares it: the home trash
// $XDG_DATA_HOME/Trash for items on its file system; on any other file system
// $topdir/.Trash/$uid (only when $topdir/.Trash is a sticky folder and not a symbolic
// link) or else $topdir/.Trash-$uid, where $topdir is the file system's mount point.
// A trash folder holds files/<name>, the item itself, and info/<name>.trashinfo, where
// it came from and when. Thread-safe. Items that are not on the home trash's file system
// take the calling thread's Env::trashTop, when it has one, as their mount point.
namespace Trash {

// A trashed item: where it lies now, and its information file.
struct Item {
  std::string path;  // <trash>/files/<name>
  std::string info;  // <trash>/info/<name>.trashinfo

  friend bool operator==(const Item&, const Item&) = default;
};

// Moves the item at `path` (a final symbolic link itself, never what it points at) into
// the trash of its own file system and returns where it went: reserve, then moveInto.
// An item is never copied to another file system: on a drive without a trash that may be
// used, it stays where it is and FileError "Its drive has no Trash that Vantrel can use.
// It stayed where it was." is thrown. Other failures throw FileError; the item then
// stays where it was and no information file is left.
Item put(const std::string& path);

// The first half of put, for callers that record where the item will go before it moves:
// picks a free name in the trash of the item's file system and writes the information
// file under it, exclusively (so no other program takes the name) and durably. Nothing is
// moved yet. `claiming` (when given) is called with each free name just before its
// information file is written, so that a caller can record it first; when the name is
// taken meanwhile, it is called again with the next. What it throws passes through, and
// no information file is then left. Throws as put does.
//
// The item keeps its name in the trash unless that name, with ".trashinfo", would not fit
// a file name (255 bytes): then its name is cut short, whole characters and the extension
// kept, and numbered as a taken name would be. "Path=" always holds the full original.
Item reserve(const std::string& path, const std::function<void(const Item& next)>& claiming = {});

// The second half: moves the item to the reserved name with a move that never replaces
// anything. When the move fails the information file is removed and the FileError thrown
// (EEXIST when another program took the name meanwhile).
void moveInto(const std::string& path, const Item& item);

// Gives up a reservation, or forgets an item that has left the trash: removes the
// information file when nothing is at the item's path any more.
void release(const Item& item);

// The item when `path` names an item directly in the files folder of a trash (the home
// trash, or a folder of either layout on another file system); otherwise nothing. Looks
// only at the path and at the home trash's canonical path.
std::optional<Item> locate(const std::string& path);

// Whether `path` is a trash folder or lies anywhere inside one.
bool holds(const std::string& path);

// The "Path=" value of an information file: the path's bytes with every byte outside
// the letters, digits, "/" and "-_.!~*'()" written as "%" and two upper-case hex digits.
std::string encodePath(const std::string& path);

}  // namespace Trash
}  // namespace vantrel
