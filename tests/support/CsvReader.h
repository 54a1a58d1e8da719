#pragma once

#include <optional>
#include <string>
#include <vector>

namespace farweave {

using CsvRecords = std::vector<std::vector<std::string>>;

// RFC 4180 as a reader sees it: records end with CRLF, fields are split by commas, a quoted
// field may hold commas, CR, LF and doubled quotes. None when the text breaks the rules.
inline std::optional<CsvRecords> ReadCsv(const std::string& text) {
    CsvRecords records;
    std::vector<std::string> record;
    std::string field;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '"') {
            ++i;
            while (true) {
                if (i >= text.size()) {
                    return std::nullopt;  // the quote never closes
                }
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
        } else {
            while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '"') {
                if (text[i] == '\n') {
                    return std::nullopt;  // a bare LF outside quotes
                }
                field += text[i++];
            }
            if (i < text.size() && text[i] == '"') {
                return std::nullopt;
            }
        }
        if (i < text.size() && text[i] == ',') {
            record.push_back(std::move(field));
            field.clear();
            ++i;
        } else if (text.compare(i, 2, "\r\n") == 0) {
            record.push_back(std::move(field));
            field.clear();
            records.push_back(std::move(record));
            record.clear();
            i += 2;
        } else {
            return std::nullopt;  // a lone CR, or the last record without its line end
        }
    }
    if (!record.empty() || !field.empty()) {
        return std::nullopt;
    }
    return records;
}

}  // namespace farweave
