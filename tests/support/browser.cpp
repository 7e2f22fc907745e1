// Headless Chromium and tidy for the tests of pages.
#include "browser.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "testsupport.h"

namespace testsupport {

namespace {

// The program name goes into the shell line unquoted, so callers must pass a plain word, as the
// callers below do. The shell's own "command -v" does the lookup, and its exit status alone
// answers: 0 means found.
bool OnPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// std::system returns a wait status, not an exit code: an exit with 1 arrives as 256 on Linux and
// is unpacked to 1 here. A shell that could not be started, or was ended by a signal, gives -1,
// which no exit code can equal.
int ExitStatus(int rc) {
    return (rc != -1 && WIFEXITED(rc)) ? WEXITSTATUS(rc) : -1;
}

// One headless run on a file; what it prints goes to out. The profile, the
// crash reports and the scratch files live in a temporary directory of the
// run's own; a hung browser is ended after a minute.
bool RunChromium(const std::string& flags, const std::string& hostFile, std::string& out) {
    const std::string program = ChromiumProgram();
    if (program.empty()) return false;
    // Must outlive the command and both reads below: the profile, the output and the error text
    // all lie in it, and its destructor deletes them on every return.
    TempDir profile;
    // The flags are inserted as they come, so a caller quotes any path inside them; the paths
    // added here go through ShellQuote. When the time runs out, timeout exits with 124, which the
    // check below treats like any other failure. Chromium refuses to run its sandbox as root,
    // hence the flag for effective user 0.
    std::string command = "timeout 60 " + program +
                          " --headless --disable-gpu --no-first-run --no-default-browser-check"
                          " --disable-extensions --disable-background-networking"
                          " --allow-file-access-from-files --hide-scrollbars" +
                          std::string(geteuid() == 0 ? " --no-sandbox" : "") +
                          " --user-data-dir=" + ShellQuote(profile.Host("profile")) + " " + flags +
                          " " + ShellQuote(FileUrl(hostFile)) + " >" +
                          ShellQuote(profile.Host("out")) + " 2>" + ShellQuote(profile.Host("err"));
    const int rc = std::system(command.c_str());
    // Read before the status is looked at, so the caller gets whatever was printed even when the
    // run failed.
    out = ReadFile(profile.Host("out"));
    if (ExitStatus(rc) != 0) {
        // Marks the running test as failed without leaving it; the caller still has to act on the
        // false. The number shown is the raw wait status, so a timeout reads 31744 (124 * 256).
        ADD_FAILURE() << "chromium failed (" << rc << "):\n" << ReadFile(profile.Host("err"));
        return false;
    }
    return true;
}

}  // namespace

std::string ChromiumProgram() {
    // The first name found wins, so "chromium" is preferred where both exist. The lookup is
    // repeated on every call; nothing is cached.
    for (const char* name : {"chromium", "chromium-browser"}) {
        if (OnPath(name)) return name;
    }
    return "";
}

bool TidyAvailable() {
    return OnPath("tidy");
}

bool DumpDom(const std::string& hostFile, std::string& dom) {
    return RunChromium("--dump-dom", hostFile, dom);
}

bool Screenshot(const std::string& hostFile, const std::string& png, int width, int height) {
    std::string out;
    // For 1000 x 1300 this gives "--window-size=1000,1300 --screenshot='...'". The path is quoted
    // here because RunChromium passes flags on untouched.
    const std::string flags = "--window-size=" + std::to_string(width) + "," +
                              std::to_string(height) + " --screenshot=" + ShellQuote(png);
    return RunChromium(flags, hostFile, out) && Exists(png);
}

// Unlike RunChromium, a status other than 0 is no test failure here, since warnings and errors in
// the page are results the caller judges. The report is taken from tidy's error stream, through a
// file that goes with scratch.
int Tidy(const std::string& hostFile, std::string& report) {
    TempDir scratch;
    const int rc = std::system(("tidy -errors -quiet " + ShellQuote(hostFile) + " >/dev/null 2>" +
                                ShellQuote(scratch.Host("report")))
                                   .c_str());
    report = ReadFile(scratch.Host("report"));
    return ExitStatus(rc);
}

std::string FileUrl(std::string_view hostPath) {
    static const char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    // The bytes must be unsigned: as a negative char, the shift below would give a negative index
    // into hex. Byte 0xC3 gives hex[12] and hex[3], thus "%C3".
    for (unsigned char c : hostPath) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '.' || c == '_' ||
                           c == '~';
        if (plain) {
            url.push_back(static_cast<char>(c));
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

// Decodes one layer only, so text encoded twice needs two calls. A '+' stays a '+', and a '%'
// without two hex digits behind it is copied as it is.
std::string PercentDecode(std::string_view text) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The length test comes first and guards both digit reads: "%4" at the end of the text has
        // no second digit and stays. "%2F" gives 2 * 16 + 15 = 47, a slash; i then moves on by 2
        // and the loop adds the third step.
        if (text[i] == '%' && i + 2 < text.size() && digit(text[i + 1]) >= 0 &&
            digit(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(digit(text[i + 1]) * 16 + digit(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string FramesPage(const std::vector<std::string>& pages, int width, int height) {
    std::ostringstream page;
    // Without margins, borders and inline gaps, frame k starts exactly k * height pixels down the
    // page, which keeps positions in a screenshot easy to compute.
    page << "<!DOCTYPE html><html><head><style>body{margin:0}iframe{display:block;border:0}"
            "</style></head><body>";
    for (const std::string& p : pages) {
        page << "<iframe scrolling=\"no\" width=\"" << width << "\" height=\"" << height
             << "\" src=\"" << p << "\"></iframe>";
    }
    // The window's load event waits for the frames, so their probes are filled by then. A frame
    // without a probe still gets its "frame N" line, so ProbesOf returns an entry for it and the
    // later frames keep their index.
    page << "<pre id=\"probes\"></pre><script>"
            "onload = function () {"
            "  var out = '';"
            "  for (var i = 0; i < frames.length; i++) {"
            "    var probe = frames[i].document.getElementById('probe');"
            "    out += 'frame ' + i + '\\n' + (probe ? probe.textContent : '') + '\\n';"
            "  }"
            "  document.getElementById('probes').textContent = out;"
            "};"
            "</script></body></html>";
    return page.str();
}

// Finds only an element whose id is its last attribute, as in the "probes" element of FramesPage.
// The text ends at the first closing tag of any kind, so the element should hold plain text;
// character entities are returned undecoded.
std::string ElementText(const std::string& dom, const std::string& id) {
    const size_t open = dom.find("id=\"" + id + "\">");
    if (open == std::string::npos) return "";
    const size_t start = dom.find('>', open) + 1;
    const size_t end = dom.find("</", start);
    return dom.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::vector<std::string> ProbesOf(const std::string& dom) {
    std::vector<std::string> frames;
    std::istringstream text(ElementText(dom, "probes"));
    for (std::string line; std::getline(text, line);) {
        // The order of the headings alone gives the index; the number in them is not read. Lines
        // before the first heading are dropped.
        if (line.rfind("frame ", 0) == 0) {
            frames.emplace_back();
        } else if (!frames.empty()) {
            frames.back() += line + "\n";
        }
    }
    return frames;
}

namespace {

// Every field percent-encoded (encodeURIComponent), so the dumped DOM holds
// the text unescaped; one line per record line, fields between blanks.
constexpr const char* RecordProbe = R"(<SCRIPT>
(function () {
  var out = [];
  var groups = document.getElementsByTagName('tt');
  for (var g = 0; g < groups.length; g++) {
    var lines = groups[g].innerText.split('\n').filter(function (l) { return l.length > 0; });
    var links = groups[g].getElementsByTagName('a');
    if (lines.length != links.length) out.push('unpaired ' + lines.length + ' ' + links.length);
    for (var i = 0; i < links.length; i++)
      out.push([lines[i], links[i].textContent, links[i].href].map(encodeURIComponent).join(' '));
  }
  var probe = document.createElement('pre');
  probe.id = 'probe';
  probe.textContent = out.join('\n');
  document.body.appendChild(probe);
})();
</SCRIPT>
)";

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text cannot loop for ever. The searched text must not be empty.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

std::string WithRecordProbe(const std::string& page) {
    // The last "</BODY>", in capitals, is the place: the script runs as soon as it is parsed, so
    // the TT groups it reads must stand before it.
    const size_t end = page.rfind("</BODY>");
    if (end == std::string::npos) {
        ADD_FAILURE() << "no </BODY> in the page";
        return page;
    }
    return page.substr(0, end) + RecordProbe + page.substr(end);
}

std::vector<ProbedLine> ProbedLines(const std::string& probeText) {
    std::vector<ProbedLine> lines;
    std::istringstream text(probeText);
    for (std::string line; std::getline(text, line);) {
        if (line.empty()) continue;
        std::istringstream fields(line);
        ProbedLine probed;
        // Encoded fields hold no blanks, so splitting at blanks is exact. A line such as "unpaired
        // 3 2" would also read as three fields, hence the separate test for it.
        if (!(fields >> probed.shown >> probed.text >> probed.href) ||
            line.rfind("unpaired ", 0) == 0) {
            ADD_FAILURE() << "probe line: " << line;
            continue;
        }
        // Decoding must come first: the hard space arrives as "%C2%A0" and only then becomes the
        // two bytes searched for.
        probed.shown = ReplaceAll(PercentDecode(probed.shown), "\xc2\xa0", " ");
        probed.text = PercentDecode(probed.text);
        probed.href = PercentDecode(probed.href);
        if (probed.href.rfind("file://", 0) == 0)
            probed.path = PercentDecode(probed.href.substr(7));
        lines.push_back(probed);
    }
    return lines;
}

}  // namespace testsupport
