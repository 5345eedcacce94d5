#pragma once
// Storage whose request the program tests itself: a failed request returns
// false instead of throwing. A request above `limit_bytes` fails as if the
// memory were not there, so that tests can reach the failure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

template <class T>
class TestedBuffer {
 public:
  TestedBuffer() = default;
  ~TestedBuffer() { std::free(data_); }
  TestedBuffer(const TestedBuffer&) = delete;
  TestedBuffer& operator=(const TestedBuffer&) = delete;

  // Zeroed storage for `count` values; the pages are committed as touched.
  bool Allocate(size_t count, size_t limit_bytes) {
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
    if (count > SIZE_MAX / sizeof(T) || count * sizeof(T) > limit_bytes) return false;
    data_ = static_cast<T*>(std::calloc(count == 0 ? 1 : count, sizeof(T)));
    if (data_ == nullptr) return false;
    size_ = count;
    return true;
  }

  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return size_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
};
