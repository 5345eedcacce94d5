#pragma once
#include <cstddef>
#include <utility>
#include <vector>

// A two-index table with explicit index ranges (rows row_lo..row_hi,
// columns col_lo..col_hi), stored row after row: the entries of one row (one
// allele slot over its samples, for instance) stand together.
template <class T>
class IndexTable {
 public:
  IndexTable() = default;
  IndexTable(int row_lo, int row_hi, int col_lo, int col_hi, T init = T())
      : row_lo_(row_lo), row_hi_(row_hi), col_lo_(col_lo), col_hi_(col_hi) {
    const int rows = row_hi >= row_lo ? row_hi - row_lo + 1 : 0;
    const int cols = col_hi >= col_lo ? col_hi - col_lo + 1 : 0;
    data_.assign(static_cast<size_t>(rows) * static_cast<size_t>(cols), init);
  }

  // Takes over entries already laid out row after row (at least the
  // table's size; entries beyond it are never read).
  IndexTable(int row_lo, int row_hi, int col_lo, int col_hi, std::vector<T>&& data)
      : row_lo_(row_lo), row_hi_(row_hi), col_lo_(col_lo), col_hi_(col_hi), data_(std::move(data)) {
    const int rows = row_hi >= row_lo ? row_hi - row_lo + 1 : 0;
    data_.resize(static_cast<size_t>(rows) * static_cast<size_t>(Cols()));
  }

  T& operator()(int row, int col) { return data_[Offset(row, col)]; }
  const T& operator()(int row, int col) const { return data_[Offset(row, col)]; }

  int RowLo() const { return row_lo_; }
  int RowHi() const { return row_hi_; }
  int ColLo() const { return col_lo_; }
  int ColHi() const { return col_hi_; }
  int Cols() const { return col_hi_ >= col_lo_ ? col_hi_ - col_lo_ + 1 : 0; }
  bool Empty() const { return data_.empty(); }
  void Fill(const T& value) { data_.assign(data_.size(), value); }
  void Clear() {
    data_.clear();
    data_.shrink_to_fit();
    row_lo_ = col_lo_ = 1;
    row_hi_ = col_hi_ = 0;
  }

 private:
  size_t Offset(int row, int col) const {
    return static_cast<size_t>(row - row_lo_) * static_cast<size_t>(Cols()) +
           static_cast<size_t>(col - col_lo_);
  }

  int row_lo_ = 1, row_hi_ = 0, col_lo_ = 1, col_hi_ = 0;
  std::vector<T> data_;
};
