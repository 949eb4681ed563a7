#include "app/board_lock.h"

std::string BoardFilePath(std::string_view boardDir, std::string_view name) {
  std::string path(boardDir);
  if (!path.empty() && path.back() != '\\' && path.back() != '/' && path.back() != ':') path += '\\';
  path += name;
  return path;
}

int BoardLock::Acquire(std::string_view boardDir, bool exclusive) {
  Release();
  const std::string path = BoardFilePath(boardDir, kBoardLockFile);
  pc::dos::Handle h = pc::dos::kNoHandle;
  int err = pc::dos::Open(path, pc::dos::OpenMode::kRead, h);
  // Never truncated once there, so every node locks the same inode; a second creator
  // racing the first just opens the same empty file.
  if (err == pc::dos::kFileNotFound) err = pc::dos::Create(path, h);
  if (err) return err;
  if (int lockErr = pc::dos::Lock(h, exclusive)) {
    pc::dos::Close(h);
    return lockErr;
  }
  handle_ = h;
  return 0;
}

void BoardLock::Release() {
  if (handle_ == pc::dos::kNoHandle) return;
  pc::dos::Unlock(handle_);
  pc::dos::Close(handle_);
  handle_ = pc::dos::kNoHandle;
}
