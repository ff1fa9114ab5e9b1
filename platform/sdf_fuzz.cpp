// Fuzzes the delimited-line reader: any bytes, any widths; the result must keep the reader's
// promises (one value per field, none wider than its field, no trailing space).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/sdf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::vector<std::size_t> widths = {static_cast<std::size_t>(data[0] % 130),
                                             static_cast<std::size_t>(data[1] % 10)};
    const std::string_view line(reinterpret_cast<const char*>(data) + 2, size - 2);
    const auto values = platform::ParseDelimitedLine(line, widths, ';');
    if (values.size() != widths.size())
        std::abort();
    for (std::size_t i = 0; i < values.size(); ++i) {
        // A character is at most four bytes.
        if (values[i].size() > 4 * widths[i])
            std::abort();
        if (!values[i].empty() && values[i].back() == ' ')
            std::abort();
        if (values[i].size() > line.size())
            std::abort();
    }
    return 0;
}
