/*
 * Hands out the lock of one function-local static mutex, already held.
 */
#include "flows/document_writes.hpp"

namespace velmora::flows {

std::unique_lock<std::mutex> lock_document_writes() {
    static std::mutex mutex;
    return std::unique_lock(mutex);
}

} // namespace velmora::flows
