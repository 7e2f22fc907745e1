// The text of a modern road-map page.
//
// Order of the page: head (charset, viewport, title, inline icon, the marker
// comment, the style sheet), the heading with the order and the count, the
// line of cross-links to the other pages of the run, the filter box (hidden
// until the script shows it), the jump bar, the table (one tbody per group,
// opened by the group's heading row), the script.
//
// Size matters at the record cap (32,767 rows): a row is its four cells and
// nothing more. End tags that HTML5 lets go (td, tr, tbody) are left out,
// texts escape only < and an & that could start a reference, HREFs go
// without quotes where they may, and the filter's folded texts are made by the
// script after the load event, never written into the page.
#include "roadmap/modernpage.h"

#include <algorithm>
#include <array>
#include <memory>

#include "platform/codepage.h"
#include "platform/worker.h"
#include "roadmap/pagetext.h"
#include "roadmap/roadmap.h"
#include "sort/sort.h"

namespace roadmap {

const char* const ModernPageNames[4] = {"1Yastor.html", "2Yastor.html", "3Yastor.html",
                                        "4Yastor.html"};
const char* const ModernIndexName = "index.html";

namespace {

// More groups than this get a jump bar of first characters instead of one
// link per group.
constexpr size_t MaxJumpGroups = 40;
// Rows of one tbody: the browser lays out only the blocks in view.
constexpr size_t RowsPerBlock = 100;

using TextTable = std::array<std::string, 256>;

TextTable MakeTable(bool attribute) {
    TextTable table;
    for (int b = 0; b < 256; ++b) {
        std::string& text = table[static_cast<size_t>(b)];
        char32_t cp = platform::Cp437ToUnicode(static_cast<uint8_t>(b));
        if (b == '&') {
            text = "&amp;";
        } else if (b == '<') {
            text = "&lt;";
        } else if (attribute && b == '"') {
            text = "&quot;";
        } else {
            if (cp == 0) cp = U' ';  // never a NUL on the page
            platform::AppendUtf8(text, cp);
        }
    }
    return table;
}

const TextTable& Table(bool attribute) {
    static const TextTable text = MakeTable(false);
    static const TextTable value = MakeTable(true);
    return attribute ? value : text;
}

std::string Text(std::string_view cp437) {
    std::string out;
    AppendModernText(out, cp437);
    return out;
}

std::string Thousands(size_t n) {
    std::string digits = std::to_string(n);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
    return digits;
}

std::string Counted(size_t n) {
    return Thousands(n) + (n == 1 ? " essay" : " essays");
}

// The project cell and heading: "12 Name", the number alone where the
// projects file names none; empty for no project (0).
std::string ProjectText(const ModernPageInput& in, int16_t number) {
    if (number == 0) return "";
    std::string text = std::to_string(number);
    auto found = in.projects.find(number);
    if (found != in.projects.end() && !WithoutTrailingBlanks(found->second).empty()) {
        text += " ";
        text += Text(found->second);
    }
    return text;
}

// The first character of a field as a group's heading.
std::string FirstCharacterHeading(std::string_view field, const char* none) {
    if (field.empty()) return none;
    if (field[0] == ' ') return "(blank)";
    return Text(field.substr(0, 1));
}

// The heading of the group the record starts, as page text.
std::string GroupHeading(const ModernPageInput& in, const records::EssayRecord& r) {
    switch (in.key) {
        case sort::KeyFileName:
            return FirstCharacterHeading(records::GetText(r.FileName), "(no file name)");
        case sort::KeyAuthor: {
            const std::string stored = records::GetText(r.Author);
            const std::string author = Text(stored);
            if (author.empty()) return stored.empty() ? "(no author)" : "(blank author)";
            return author;
        }
        case sort::KeyProject: {
            const std::string project = ProjectText(in, records::GetInt(r.ProjectLink));
            return project.empty() ? "(no project)" : project;
        }
        case sort::KeyTopic:
            return FirstCharacterHeading(records::GetText(r.Topic), "(no topic)");
        default:
            return "";
    }
}

// The first character of a heading (UTF-8), ASCII letters in capitals.
std::string JumpLetter(const std::string& heading) {
    if (heading.empty()) return "";
    size_t length = 1;
    const unsigned char lead = static_cast<unsigned char>(heading[0]);
    if (lead == '&') {
        const size_t semi = heading.find(';');
        length = semi == std::string::npos ? 1 : semi + 1;
    } else if (lead >= 0xF0) {
        length = 4;
    } else if (lead >= 0xE0) {
        length = 3;
    } else if (lead >= 0xC0) {
        length = 2;
    }
    std::string letter = heading.substr(0, length);
    if (letter == "(") return "\xE2\x80\xA6";  // the "(no author)" kind: an ellipsis
    if (letter.size() == 1 && letter[0] >= 'a' && letter[0] <= 'z') letter[0] -= 'a' - 'A';
    return letter;
}

const char* const Style =
    ":root{color-scheme:light dark;--fg:#1b1b1b;--bg:#fff;--muted:#4a4a4a;--line:#d0d4da;"
    "--head:#eef1f5;--link:#0b57d0;--visited:#6b2fa8}\r\n"
    "@media (prefers-color-scheme:dark){:root{--fg:#e8e8e8;--bg:#141414;--muted:#bdbdbd;"
    "--line:#3a3f46;--head:#232830;--link:#8ab4f8;--visited:#d0a8ff}}\r\n"
    "*{box-sizing:border-box}\r\n"
    "body{margin:0 auto;max-width:80rem;padding:1rem;font:1rem/1.45 system-ui,sans-serif;"
    "color:var(--fg);background:var(--bg)}\r\n"
    "a{color:var(--link)}a:visited{color:var(--visited)}\r\n"
    "a[aria-current]{color:var(--fg);font-weight:700;text-decoration:none}\r\n"
    "h1{font-size:1.5rem;margin:0 0 .5rem}\r\n"
    "header p,nav{margin:.25rem 0}.updated{color:var(--muted)}\r\n"
    "nav ul{list-style:none;margin:0;padding:0;display:flex;flex-wrap:wrap;gap:.25rem 1rem}\r\n"
    ".jump ul{gap:.25rem .5rem}\r\n"
    ".jump a,.orders a{display:inline-block;min-width:1.75rem;padding:.2rem 0}\r\n"
    "#filter{margin:.75rem 0}#filter input{font:inherit;padding:.3rem .5rem;width:20rem;"
    "max-width:100%;color:var(--fg);background:var(--bg);border:1px solid var(--muted);"
    "border-radius:.25rem}\r\n"
    "[hidden]{display:none!important}\r\n"
    // The table's parts are laid out as blocks and its rows as flex lines of
    // fixed column widths, so that a block of rows out of view costs no
    // layout (content-visibility); the headings share the widths.
    "table,thead,tbody{display:block;width:100%}tr{display:flex}\r\n"
    "tbody{content-visibility:auto;contain-intrinsic-size:auto calc(var(--n,50)*2rem)}\r\n"
    "th,td{display:block;flex:none;text-align:left;padding:.2rem .5rem;"
    "border-bottom:1px solid var(--line);white-space:pre-wrap;overflow-wrap:anywhere}\r\n"
    "td:nth-child(1),th:nth-child(1){width:24%}td:nth-child(2),th:nth-child(2){width:17%}"
    "td:nth-child(3),th:nth-child(3){width:39%}td:nth-child(4),th:nth-child(4){width:20%}\r\n"
    "thead{position:sticky;top:0;z-index:1;background:var(--bg)}"
    "thead th{border-bottom:2px solid var(--fg)}\r\n"
    "tr.h th{width:100%;background:var(--head);font-size:1.1rem;padding-top:.6rem}\r\n"
    "@media (max-width:40rem){body{padding:.5rem}tr,th,td{display:block;width:auto!important}\r\n"
    "thead{position:absolute;width:1px;height:1px;overflow:hidden;clip:rect(0 0 0 0)}\r\n"
    "tbody tr{border:1px solid var(--line);border-radius:.4rem;margin:.5rem 0;padding:.4rem}\r\n"
    "tbody tr.h{border:0;border-radius:0;padding:0}\r\n"
    "td{border:0;padding:.1rem 0}td:first-child{font-weight:600}\r\n"
    "td:nth-child(2)::before{content:\"Author: \"}"
    "td:nth-child(3)::before{content:\"Topic: \"}"
    "td:nth-child(4)::before{content:\"Project: \"}"
    "td::before{color:var(--muted)}td:empty{display:none}}\r\n"
    "@media print{#filter,.jump{display:none!important}body{max-width:none;color:#000;"
    "background:#fff;font-size:10pt}a{color:#000}thead{position:static}"
    "tr.h th{background:none}tr{break-inside:avoid}}\r\n";

// Shows the filter box and filters the rows on each input: a row stays when
// its file name, author, topic or project name holds the text, case and
// accents ignored. The folded texts are made once, after the load event.
const char* const Script =
    "(function(){\r\n"
    "var box=document.getElementById('filter'),q=document.getElementById('q'),"
    "shown=document.getElementById('shown'),rows=null,keys=null,blocks=null,total=0,groups=0;\r\n"
    "function fold(s){return s.normalize('NFD').replace(/[\\u0300-\\u036f]/g,'')"
    ".toLowerCase();}\r\n"
    // One entry per tbody: its heading row (a group's first block) or none,
    // its rows rows[from..to), its group.
    "function prepare(){if(keys)return;rows=[];keys=[];blocks=[];"
    "var b=document.querySelectorAll('tbody');for(var i=0;i<b.length;i++){"
    "var r=b[i].rows,g={el:b[i],row:null,from:rows.length,to:0,group:groups-1};"
    "for(var j=0;j<r.length;j++){var c=r[j].cells;"
    "if(c[0].tagName==='TH'){g.row=r[j];g.group=groups++;continue;}rows.push(r[j]);"
    "keys.push(fold(c[0].textContent+'\\n'+c[1].textContent+'\\n'+c[2].textContent+'\\n'"
    "+c[3].textContent.replace(/^\\S+ ?/,'')));}"
    "g.to=rows.length;blocks.push(g);}total=rows.length;}\r\n"
    "function apply(){prepare();var t=fold(q.value.trim()),n=0,seen=new Array(groups).fill(0);"
    "for(var i=0;i<rows.length;i++){var hide=t!==''&&keys[i].indexOf(t)<0;"
    "if(rows[i].hidden!==hide)rows[i].hidden=hide;if(!hide)n++;}"
    "var counts=blocks.map(function(g){var v=0;for(var m=g.from;m<g.to;m++)if(!rows[m].hidden)v++;"
    "if(g.group>=0)seen[g.group]+=v;return v;});"
    "blocks.forEach(function(g,k){var head=g.row&&seen[g.group]>0;"
    "if(g.row&&g.row.hidden===head)g.row.hidden=!head;var v=counts[k]+(head?1:0);"
    "if(g.el.hidden!==(v===0))g.el.hidden=v===0;g.el.style.setProperty('--n',v);});"
    "shown.textContent=t===''?'':n+' of '+total+' shown';}\r\n"
    "box.hidden=false;q.addEventListener('input',apply);\r\n"
    "window.addEventListener('load',function(){setTimeout(prepare,0);});\r\n"
    "if(q.value)apply();\r\n"
    "})();\r\n";

// A small square in the link colour, so the browser asks for no icon file.
const char* const Icon =
    "data:image/svg+xml,%3Csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%2016%2016'%3E"
    "%3Crect%20width='16'%20height='16'%20rx='3'%20fill='%230b57d0'/%3E%3C/svg%3E";

// True for a text that is whole UTF-8 without control characters (and not
// empty): a host name that can be shown as it is.
bool IsUtf8(std::string_view text) {
    if (text.empty()) return false;
    for (size_t at = 0; at < text.size();) {
        char32_t cp = 0;
        size_t length = 0;
        if (!platform::NextUtf8(text, at, cp, length) || cp < 0x20 || cp == 0x7F) return false;
        at += length;
    }
    return true;
}

// A host name (UTF-8) as page text or an attribute's value.
void AppendHostName(std::string& out, std::string_view utf8) {
    for (char c : utf8) {
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '"') {
            out += "&quot;";
        } else {
            out += c;
        }
    }
}

bool StartsReference(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#';
}

// True when an HREF may stand without quotes: not empty, and only the
// characters percent-encoded paths are made of.
bool Unquoted(std::string_view href) {
    if (href.empty()) return false;
    for (char c : href) {
        if (!StartsReference(c) && c != '%' && c != '.' && c != '_' && c != '~' && c != '-' &&
            c != '/')
            return false;
    }
    return true;
}

void Line(std::string& out, std::string_view text) {
    out += text;
    out += "\r\n";
}

struct Group {
    size_t first;  // index of its first essay
    std::string heading;
};

// The row of essay i (of group g, groups[g].first <= i), with the tbody it
// opens: a group's first row opens one with the group's heading, every
// RowsPerBlock-th row after it one of its own.
void AppendRow(std::string& out, const ModernPageInput& in, const std::vector<Group>& groups,
               size_t g, size_t i, const std::string& href, const std::string& hostText) {
    const records::EssayRecord& r = in.essays[i];
    const size_t groupEnd = g + 1 < groups.size() ? groups[g + 1].first : in.essays.size();
    const size_t rows = std::min(groupEnd - i, RowsPerBlock);
    if (i == groups[g].first) {
        Line(out, "<tbody style=\"--n:" + std::to_string(rows + 1) +
                      "\"><tr class=\"h\"><th colspan=\"4\" scope=\"rowgroup\" id=\"g" +
                      std::to_string(g + 1) + "\">" + groups[g].heading + "</th>");
    } else if ((i - groups[g].first) % RowsPerBlock == 0) {
        // A long group goes on in blocks of its own, without a heading.
        Line(out, "<tbody style=\"--n:" + std::to_string(rows) + "\">");
    }
    const std::string name(WithoutTrailingBlanks(records::GetText(r.FileName)));
    if (name.empty()) {
        // A link to nothing would be one to this page itself.
        out += "<tr><td>(no file name)<td>";
    } else {
        // Quotes only where needed: two bytes a row at 32,767 rows.
        if (Unquoted(href)) {
            out += "<tr><td><a href=";
            out += href;
            out += ">";
        } else {
            out += "<tr><td><a href=\"";
            AppendHostName(out, href);
            out += "\">";
        }
        if (IsUtf8(hostText)) {
            AppendHostName(out, hostText);
        } else {
            AppendModernText(out, name);
        }
        out += "</a><td>";
    }
    AppendModernText(out, records::GetText(r.Author));
    out += "<td>";
    AppendModernText(out, records::GetText(r.Topic));
    const std::string project = ProjectText(in, records::GetInt(r.ProjectLink));
    // An empty last cell closes, so that the line end is not its text.
    out += project.empty() ? "<td></td>" : "<td>" + project;
    out += "\r\n";
}

// The rows of a stretch of essays as the helpers build them: every row
// whose link knownLink tells; a row it cannot tell is left for linkTarget,
// asked in the essays' order, and noted with where it goes in text.
struct RowPiece {
    size_t first = 0, end = 0;
    std::string text;
    std::vector<std::pair<size_t, size_t>> left;  // (essay, offset into text)
    bool failed = false;                          // a helper ran out of memory
};

// The group of essay i.
size_t GroupOf(const std::vector<Group>& groups, size_t i) {
    auto after = std::upper_bound(groups.begin(), groups.end(), i,
                                  [](size_t n, const Group& g) { return n < g.first; });
    return static_cast<size_t>(after - groups.begin()) - 1;
}

void BuildRows(const ModernPageInput& in, const std::vector<Group>& groups, RowPiece& piece) {
    std::string href, hostText;
    std::string name;
    size_t g = piece.first < piece.end ? GroupOf(groups, piece.first) : 0;
    for (size_t i = piece.first; i < piece.end; ++i) {
        while (g + 1 < groups.size() && groups[g + 1].first <= i) ++g;
        name.assign(WithoutTrailingBlanks(records::GetText(in.essays[i].FileName)));
        href.clear();
        hostText.clear();
        if (!name.empty() && !in.knownLink(name, href, hostText)) {
            piece.left.emplace_back(i, piece.text.size());
            continue;
        }
        AppendRow(piece.text, in, groups, g, i, href, hostText);
    }
}

// The table's rows, each after the tbody it opens. With knownLink and
// helpers, stretches of them are built at once on threads beside this one.
void AppendRows(std::string& out, const ModernPageInput& in, const std::vector<Group>& groups) {
    const size_t count = in.essays.size();
    auto link = [&in](const std::string& name, std::string& hostText) {
        hostText.clear();
        return in.linkTarget ? in.linkTarget(name, hostText) : PercentEncode(name);
    };
    std::string hostText;
    const unsigned helpers =
        in.knownLink ? std::min(in.helpers, platform::WorkersAvailable() - 1) : 0;
    if (helpers == 0 || count < 2 * RowsPerBlock) {
        size_t g = 0;
        for (size_t i = 0; i < count; ++i) {
            while (g + 1 < groups.size() && groups[g + 1].first <= i) ++g;
            const std::string name(WithoutTrailingBlanks(records::GetText(in.essays[i].FileName)));
            const std::string href = name.empty() ? std::string() : link(name, hostText);
            if (name.empty()) hostText.clear();
            AppendRow(out, in, groups, g, i, href, hostText);
        }
        return;
    }
    std::vector<RowPiece> pieces(helpers + 1);
    const size_t share = (count + pieces.size() - 1) / pieces.size();
    for (size_t p = 0; p < pieces.size(); ++p) {
        pieces[p].first = std::min(count, p * share);
        pieces[p].end = std::min(count, pieces[p].first + share);
    }
    {
        std::vector<std::unique_ptr<platform::Beside>> beside;
        for (size_t p = 1; p < pieces.size(); ++p) {
            beside.push_back(std::make_unique<platform::Beside>());
            RowPiece& piece = pieces[p];
            beside.back()->Start([&in, &groups, &piece] {
                try {
                    BuildRows(in, groups, piece);
                } catch (...) {
                    piece.failed = true;  // out of memory: built below instead
                }
            });
        }
        BuildRows(in, groups, pieces[0]);
        for (auto& helper : beside) helper->Wait();
    }
    // The pieces in order, each row left to linkTarget built in its place.
    auto appendLinked = [&](size_t i) {
        const std::string name(WithoutTrailingBlanks(records::GetText(in.essays[i].FileName)));
        const std::string href = link(name, hostText);
        AppendRow(out, in, groups, GroupOf(groups, i), i, href, hostText);
    };
    for (RowPiece& piece : pieces) {
        if (piece.failed) {
            piece.text = std::string();
            for (size_t i = piece.first; i < piece.end; ++i) {
                const std::string name(
                    WithoutTrailingBlanks(records::GetText(in.essays[i].FileName)));
                if (name.empty()) {
                    AppendRow(out, in, groups, GroupOf(groups, i), i, "", "");
                } else {
                    appendLinked(i);
                }
            }
            continue;
        }
        size_t at = 0;
        for (auto [i, offset] : piece.left) {
            out.append(piece.text, at, offset - at);
            at = offset;
            appendLinked(i);
        }
        out.append(piece.text, at);
        piece.text = std::string();
    }
}

}  // namespace

const char* OrderName(int key) {
    switch (key) {
        case sort::KeyFileName:
            return "file name";
        case sort::KeyAuthor:
            return "author";
        case sort::KeyProject:
            return "project";
        case sort::KeyTopic:
            return "topic";
        default:
            return "";
    }
}

void AppendModernText(std::string& out, std::string_view cp437, bool attribute) {
    const TextTable& table = Table(attribute);
    const std::string_view text = WithoutTrailingBlanks(cp437);
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        // In text an & starts a character reference only before a letter, a
        // digit or #; elsewhere it stands for itself.
        if (b == '&' && !attribute && (i + 1 == text.size() || !StartsReference(text[i + 1]))) {
            out += '&';
        } else {
            out += table[b];
        }
    }
}

std::string ModernPageText(const ModernPageInput& in) {
    const size_t count = in.essays.size();
    const std::string title =
        std::string("yastor road map by ") + OrderName(in.key) + " (" + Counted(count) + ")";

    // The groups first: the jump bar above the table names them.
    std::vector<Group> groups;
    for (size_t i = 0; i < count; ++i) {
        if (i == 0 || StartsNewGroup(in.key, in.essays[i], in.essays[i - 1]))
            groups.push_back({i, GroupHeading(in, in.essays[i])});
    }

    std::string out;
    out.reserve(2048 + count * 128);
    Line(out, "<!DOCTYPE html>");
    Line(out, "<html lang=\"en\">");
    // The head's tags in capitals and the marker on a line of its own: the
    // retrieval and a later run know the page as the program's own by them.
    Line(out, "<HEAD>");
    Line(out, "<meta charset=\"utf-8\">");
    Line(out, RoadMapMarker);
    Line(out, "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">");
    Line(out, "<title>" + title + "</title>");
    Line(out, std::string("<link rel=\"icon\" href=\"") + Icon + "\">");
    out += "<style>\r\n";
    out += Style;
    Line(out, "</style>");
    Line(out, "</HEAD>");
    Line(out, "<body>");
    Line(out, "<header>");
    Line(out, "<h1>" + title + "</h1>");
    if (in.pages.size() > 1) {
        out += "<nav class=\"orders\" aria-label=\"Orders\"><ul>";
        for (const ModernLink& page : in.pages) {
            out += "<li>";
            if (page.key == in.key) {
                out += "<a href=\"" + page.href + "\" aria-current=\"page\">By ";
            } else {
                out += "<a href=\"" + page.href + "\">By ";
            }
            out += OrderName(page.key);
            out += "</a></li>";
        }
        Line(out, "</ul></nav>");
    }
    if (!in.updated.empty()) Line(out, "<p class=\"updated\">Updated: " + in.updated + "</p>");
    Line(out,
         "<p id=\"filter\" role=\"search\" hidden><label for=\"q\">Filter </label>"
         "<input id=\"q\" type=\"search\" autocomplete=\"off\" spellcheck=\"false\" "
         "placeholder=\"author, topic, file or project\"> "
         "<output id=\"shown\" for=\"q\" aria-live=\"polite\"></output></p>");
    Line(out, "</header>");

    if (!groups.empty()) {
        out += "<nav class=\"jump\" aria-label=\"Groups\"><ul>";
        std::string last;
        for (size_t g = 0; g < groups.size(); ++g) {
            std::string label = groups[g].heading;
            if (groups.size() > MaxJumpGroups) {
                label = JumpLetter(groups[g].heading);
                if (label == last) continue;
                last = label;
            }
            out += "<li><a href=\"#g" + std::to_string(g + 1) + "\">" + label + "</a></li>";
        }
        Line(out, "</ul></nav>");
    }

    Line(out, "<main>");
    Line(out, "<table>");
    Line(out,
         "<thead><tr><th scope=\"col\">File</th><th scope=\"col\">Author</th>"
         "<th scope=\"col\">Topic</th><th scope=\"col\">Project</th></tr></thead>");
    AppendRows(out, in, groups);
    Line(out, "</table>");
    if (count == 0) Line(out, "<p>The catalogue holds no essays.</p>");
    Line(out, "</main>");
    out += "<script>\r\n";
    out += Script;
    Line(out, "</script>");
    Line(out, "</body>");
    Line(out, "</html>");
    return out;
}

}  // namespace roadmap
