#pragma once
// The report's HTML text: any text written literally, a builder that appends tags and texts, and
// the page around the sections (its head with the style sheet, asking nothing of any server).

#include <algorithm>
#include <string>
#include <string_view>

namespace quarn::polling {

// A text from the device or the user as HTML text that shows it literally: UTF-8 as it is, any
// other byte as the character the window draws for it (Latin-1, 0x80 to 0x9F Windows-1252),
// control characters as their visible pictures (U+2400...), and & < > " ' as references.
std::string htmlText(std::string_view text);

class Html {
public:
    std::string out;

    Html& raw(std::string_view text) {
        out.append(text);
        return *this;
    }
    Html& text(std::string_view text) {
        out.append(htmlText(text));
        return *this;
    }
    // Lines of preformatted text: the line feeds stay, everything else as text().
    Html& lines(std::string_view text) {
        for (std::size_t start = 0; start <= text.size();) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            out.append(htmlText(text.substr(start, end - start)));
            if (end == text.size()) {
                break;
            }
            out += '\n';
            start = end + 1;
        }
        return *this;
    }
    Html& missing(std::string_view why) {
        out.append("<span class=\"missing\">(").append(htmlText(why)).append(")</span>");
        return *this;
    }
    Html& section(const char* id, const char* title) {
        out.append("<section id=\"").append(id).append("\"><h2>").append(title).append("</h2>\n");
        return *this;
    }
    Html& endSection() { return raw("</section>\n"); }
    Html& note(std::string_view text) {
        out.append("<p class=\"missing\">").append(htmlText(text)).append("</p>\n");
        return *this;
    }
    // One row of a two-column table: a caption and a value, or why there is none.
    Html& fact(const char* caption, std::string_view value, std::string_view whyMissing = {}) {
        out.append("<tr><th>").append(caption).append("</th><td>");
        if (value.empty() && !whyMissing.empty()) {
            missing(whyMissing);
        } else {
            text(value);
        }
        out.append("</td></tr>\n");
        return *this;
    }
};

// The page's start up to the report's heading, and its end.
void beginPage(Html& html);
void endPage(Html& html);

} // namespace quarn::polling
