/*
 * Hands string buffers from finished scopes to later ones through a pool per thread, which
 * therefore needs no lock.
 */
#include "foundation/ThreadText.h"

#include <utility>
#include <vector>

namespace {

constexpr std::size_t kKeptBytes = 256 * 1024;
constexpr std::size_t kKeptTexts = 4;

std::vector<std::string>& Pool() {
    thread_local std::vector<std::string> pool;
    return pool;
}

}  // namespace

ThreadText::ThreadText() {
    std::vector<std::string>& pool = Pool();
    if (!pool.empty()) {
        m_text.swap(pool.back());
        pool.pop_back();
    }
}

ThreadText::~ThreadText() {
    if (m_text.capacity() > kKeptBytes) return;
    // Growing the pool may throw, and an exception leaving a destructor would end the process.
    try {
        std::vector<std::string>& pool = Pool();
        if (pool.size() >= kKeptTexts) return;
        // The next borrower must start with an empty text.
        m_text.clear();
        pool.push_back(std::move(m_text));
    } catch (...) {
        // Not kept: freed with the object.
    }
}

void ReleaseThreadTexts() {
    std::vector<std::string>().swap(Pool());
}
