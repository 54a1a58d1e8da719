/*
 * Support for dialog tests: a list page whose cells the test writes directly, a scratch directory,
 * a scoped environment variable, and checks on paths and temporary file names. Fixtures combine
 * ScratchDirectory and ScopedVariable so TMP points at a fresh directory for one test and is
 * restored afterwards. The order in which those members are declared decides the order of setup
 * and teardown.
 */
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pages/ListPage.h"
#include "values/WideString.h"

namespace farweave::testing {

// A list whose rows the test writes cell by cell; multi-selection unless asked otherwise.
class TestList : public ListPage {
  public:
    // A virtual call in this constructor reaches TestList's own SetUpColumns, which reads
    // columns_. The initializer sets columns_ before that call.
    explicit TestList(int columns, bool singleSelection = false)
        : ListPage(singleSelection, TextLoader()), columns_(columns) {
        SetUpColumns({});
    }
    // Builds one default ColumnSpec per column and passes the given widths on to SetUpColumnsFrom.
    void SetUpColumns(std::span<const int> widths) override {
        std::vector<ColumnSpec> table(static_cast<std::size_t>(columns_));
        SetUpColumnsFrom(table, 0, widths);
    }
    // Stores the cells first, so they are in place by the time InsertRows adds the row; returns
    // the new row's index.
    int Add(const std::vector<std::u16string>& cells) {
        cells_.push_back(cells);
        InsertRows(RowCount(), std::vector<Row>(1));
        return RowCount() - 1;
    }
    // The cell as written (UTF-8); empty for one that was not.
    std::string Cell(int row, int column) const {
        // An out-of-range row or a negative column gives an empty string, and so does a column
        // past the cells written for that row.
        if (row < 0 || row >= RowCount() || column < 0) {
            return {};
        }
        const auto& cells = cells_[static_cast<std::size_t>(row)];
        return static_cast<std::size_t>(column) < cells.size()
                   ? WideString(cells[static_cast<std::size_t>(column)]).ToNarrow()
                   : std::string();
    }
    // The list shows exactly what the test wrote.
    CellValue RawValue(int row, int column) const override { return Cell(row, column); }
    // Drops the written cells too, so cells_ stays in step with the rows.
    void ClearList() override {
        cells_.clear();
        ListPage::ClearList();
    }
    std::vector<int> SelectedRows() const {
        std::vector<int> rows;
        for (int r = 0; r < RowCount(); ++r) {
            if (IsRowSelected(r)) {
                rows.push_back(r);
            }
        }
        return rows;
    }
    using ListPage::RemoveRow;

  protected:
    // The base calls this when rows go, which keeps cells_ row for row in step with the list.
    // first and count must lie within cells_.
    void EraseRowData(int first, int count) override {
        cells_.erase(cells_.begin() + first, cells_.begin() + first + count);
    }

  private:
    int columns_;
    std::vector<std::vector<std::u16string>> cells_;
};

// A fresh directory under the system's temporary directory, removed with everything in it.
class ScratchDirectory {
  public:
    // mkdtemp replaces the XXXXXX in place and needs a writable, null-terminated buffer, hence the
    // char vector. On failure path_ stays empty.
    ScratchDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "fwdlgXXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) != nullptr) {
            path_ = name.data();
        }
    }
    // The error_code overload of remove_all reports failures instead of throwing, so the
    // destructor never throws.
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // Lists file names only, in the directory iterator's order, which is unspecified.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

  private:
    std::string path_;
};

// Sets or unsets an environment variable for one scope.
class ScopedVariable {
  public:
    // Keeps the old value, if any, before changing it; a null value unsets the variable.
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Puts the old value back, or unsets the variable if it had none before.
    ~ScopedVariable() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    // Copies are deleted so the restore happens only once.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

inline std::string Utf8(const WideString& text) {
    return text.ToNarrow();
}

// "amxml", six digits of time (the given ones, when given), six random letters or digits, ".xml".
inline bool IsTempXmlName(const std::string& name, const std::string& time = "") {
    const std::string prefix = "amxml";
    const std::string suffix = ".xml";
    // The name must be exactly 5 + 12 + 4 = 21 characters, start with the prefix and end with the
    // suffix. For example, amxml123456ab3Xy9.xml passes.
    if (name.size() != prefix.size() + 12 + suffix.size() || name.rfind(prefix, 0) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    for (std::size_t i = 0; i < 12; ++i) {
        unsigned char c = static_cast<unsigned char>(name[prefix.size() + i]);
        if (i < 6 ? !std::isdigit(c) : !std::isalnum(c)) {
            return false;
        }
    }
    // When a time is given, the six digits after the prefix must equal it.
    return time.empty() || name.compare(prefix.size(), 6, time) == 0;
}

// lstat does not follow a symbolic link, so a link counts as existing even when its target is
// gone.
inline bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace farweave::testing
