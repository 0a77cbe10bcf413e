#pragma once
// The player's files are written on task threads, each task on its own copy of the documents. One
// such task writes at a time: a settings save and the launcher.cfg record of a game start must not
// read a file the other is just replacing.
#include <mutex>

namespace velmora::flows {

std::unique_lock<std::mutex> lock_document_writes();

} // namespace velmora::flows
