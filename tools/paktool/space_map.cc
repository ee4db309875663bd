// space_map.cc - the walks that find directory nodes, the gaps between spans, and the drawing.
#include "space_map.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "format/inspect.h"
#include "progress.h"
#include "stored_name.h"

namespace paktool {

namespace {

// Works out what each byte range of a package holds and draws the result as an SVG picture.
// AddDirectoryNodes appends spans for the directory nodes in use and the spare ones. AddDeadSpace
// then clips and sorts the spans and fills the holes between them, so it has to run after the
// other spans have been collected. SpaceMapSvg draws the finished list as a legend and a stack of
// strips, each covering the same number of bytes. Colours and labels come from kStyles, indexed by
// the kind of span.
struct KindStyle {
  const char* id;      // data-kind
  const char* label;   // legend
  const char* colour;  // fill
};

// The rows must stay in the order of the SpaceKind values, because StyleOf and the totals use the
// kind as an index.
const KindStyle kStyles[] = {
    {"header", "header", "#6a3d9a"},
    {"index", "index blocks", "#e31a1c"},
    {"file", "stored files", "#1f78b4"},
    {"free", "free slots", "#33a02c"},
    {"directory", "directory nodes", "#ff7f00"},
    {"spare-directory", "spare directory nodes", "#fdbf6f"},
    {"dead", "dead space", "#bdbdbd"},
};

const KindStyle& StyleOf(SpaceKind kind) { return kStyles[static_cast<int>(kind)]; }

// `text` inside an XML attribute or element: valid UTF-8 without control characters (Printed
// escapes them), with the XML specials replaced.
std::string Xml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        // The ampersand needs escaping as well, or a name containing "&lt;" would be shown as "<".
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Takes exactly four doubles; callers pass 0 for those the format does not use, since printf
// ignores surplus arguments. The result is cut at 159 characters, so names of unknown length are
// appended outside it.
std::string Format(const char* format, double a, double b, double c, double d) {
  char buf[160];
  std::snprintf(buf, sizeof buf, format, a, b, c, d);
  return buf;
}

}  // namespace

void AddDirectoryNodes(VFS::platform::File* file, const VFS::PackageHeader& header,
                       uint64_t fileSize, std::vector<SpaceSpan>* spans) {
  VFS::ForEachTreeNode(file, header.rootDirOffset, fileSize, VFS::TreeOrder::kChildFirst,
                       [&](uint32_t at, const VFS::DirNode& node, bool whole) {
                         // A node reported as not whole gets no span, and its links are not
                         // followed.
                         if (!whole) return VFS::TreeStep::kSkipLinks;
                         // The offset is widened to 64 bits before the size is added, so a node
                         // near 4 GiB does not wrap around.
                         spans->push_back({at, uint64_t{at} + sizeof(node), SpaceKind::kDirNode,
                                           VFS::FieldText(node.name)});
                         return VFS::TreeStep::kFollow;
                       });
  VFS::ForEachSpareDirNode(
      file, header.freeDirHead, fileSize, [&](uint32_t at, const VFS::DirNode& node, bool whole) {
        if (whole) {
          spans->push_back({at, uint64_t{at} + sizeof(node), SpaceKind::kSpareNode, ""});
        }
        return true;
      });
}

void AddDeadSpace(uint64_t fileSize, std::vector<SpaceSpan>* spans) {
  std::vector<SpaceSpan> kept;
  for (SpaceSpan& s : *spans) {
    // Spans that run past the end of the file are cut there, and those left with nothing are
    // dropped.
    s.end = std::min(s.end, fileSize);
    if (s.begin < s.end) kept.push_back(std::move(s));
  }
  // The sweep below finds gaps only if the spans come in order of their start.
  std::sort(kept.begin(), kept.end(), [](const SpaceSpan& a, const SpaceSpan& b) {
    return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
  });
  std::vector<SpaceSpan> out;
  uint64_t covered = 0;  // everything before it lies in some span
  for (SpaceSpan& s : kept) {
    // In a file of 100 bytes with spans 0-20, 30-50 and 40-45, this adds dead space 20-30, and the
    // line after the loop adds 50-100.
    if (s.begin > covered) out.push_back({covered, s.begin, SpaceKind::kDead, ""});
    // The maximum matters for a span inside an earlier one: after 30-50, the span 40-45 must not
    // pull the mark back to 45.
    covered = std::max(covered, s.end);
    out.push_back(std::move(s));
  }
  if (covered < fileSize) out.push_back({covered, fileSize, SpaceKind::kDead, ""});
  *spans = std::move(out);
}

std::string SpaceMapSvg(const std::vector<SpaceSpan>& spans, uint64_t fileSize,
                        const std::string& title) {
  constexpr double kLeft = 90, kWidth = 960, kRowHeight = 18, kRowGap = 6, kTop = 70;
  constexpr uint64_t kMostRows = 32;
  uint64_t perRow = 256;  // bytes a strip shows: a power of two, so that strips start round
  while (perRow * kMostRows < fileSize) perRow *= 2;
  // 10000 bytes do not fit 32 strips of 256, so a strip shows 512 and rounding up gives 20 strips.
  // An empty file still gets one.
  const uint64_t rows = std::max<uint64_t>(1, (fileSize + perRow - 1) / perRow);
  const double height = kTop + rows * (kRowHeight + kRowGap) + 10;
  const double scale = kWidth / static_cast<double>(perRow);  // pixels per byte

  // Spans that overlap each count in full here.
  uint64_t totals[std::size(kStyles)] = {};
  for (const SpaceSpan& s : spans) totals[static_cast<int>(s.kind)] += s.end - s.begin;

  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += Format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
      "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" font-size=\"12\">\n",
      kLeft + kWidth + 10, height, kLeft + kWidth + 10, height);
  svg += "<title>" + Xml(title) + "</title>\n";
  svg += "<text x=\"10\" y=\"18\" font-size=\"14\">" + Xml(title) + "</text>\n";
  // The legend: one swatch per kind with its bytes and share of the file.
  svg += "<g class=\"legend\">\n";
  double x = 10;
  for (size_t k = 0; k < std::size(kStyles); ++k) {
    // An empty file would otherwise divide by zero.
    const double share = fileSize ? 100.0 * totals[k] / fileSize : 0;
    const std::string label = std::string(kStyles[k].label) + " " +
                              SizeText(static_cast<double>(totals[k])) +
                              Format(" (%.1f%%)", share, 0, 0, 0);
    // Four kinds stand on the first legend line; the fifth starts a second one back at the left
    // edge.
    const double y = k < 4 ? 30 : 48;
    if (k == 4) x = 10;
    svg += Format("<rect x=\"%.0f\" y=\"%.0f\" width=\"12\" height=\"12\" ", x, y, 0, 0) +
           "fill=\"" + kStyles[k].colour + "\"/>";
    svg += Format("<text x=\"%.0f\" y=\"%.0f\">", x + 16, y + 10, 0, 0) + Xml(label) + "</text>\n";
    x += 250;
  }
  svg += "</g>\n";
  // The strips, each with the offset it starts at.
  for (uint64_t r = 0; r < rows; ++r) {
    const double y = kTop + r * (kRowHeight + kRowGap);
    // The last strip is framed only as far as the file reaches: 10000 bytes at 512 a strip leave
    // 272 for strip 19. The inner minimum keeps the unsigned subtraction from going below zero.
    const uint64_t shown = std::min(perRow, fileSize - std::min(fileSize, r * perRow));
    svg += Format("<text x=\"%.0f\" y=\"%.0f\" text-anchor=\"end\">", kLeft - 6, y + 13, 0, 0) +
           Xml(SizeText(static_cast<double>(r * perRow))) + "</text>";
    svg += Format(
        "<rect x=\"%.0f\" y=\"%.0f\" width=\"%.3f\" height=\"%.0f\" fill=\"none\" "
        "stroke=\"#555\" stroke-width=\"0.5\"/>\n",
        kLeft, y, shown * scale, kRowHeight);
  }
  // Spans are drawn in list order, so a later one covers an earlier one where they overlap.
  for (const SpaceSpan& s : spans) {
    const KindStyle& style = StyleOf(s.kind);
    char head[160];
    std::snprintf(head, sizeof head,
                  "<g data-kind=\"%s\" data-begin=\"%" PRIu64 "\" data-end=\"%" PRIu64
                  "\" fill=\"%s\">",
                  style.id, s.begin, s.end, style.colour);
    svg += head;
    std::string tip = std::string(style.label) + " " + std::to_string(s.begin) + "-" +
                      std::to_string(s.end) + " (" + std::to_string(s.end - s.begin) + " bytes)";
    // A directory node with an empty name is shown as "/".
    if (s.kind == SpaceKind::kDirNode) tip = (s.name.empty() ? "/" : Printed(s.name)) + ": " + tip;
    if (s.kind == SpaceKind::kStoredFile) tip = Printed(s.name) + ": " + tip;
    svg += "<title>" + Xml(tip) + "</title>";
    // A span is cut at strip borders: with 512 bytes a strip, 500-1100 becomes 500-512, 512-1024
    // and 1024-1100. The pieces share one group and so one tooltip.
    for (uint64_t at = s.begin; at < s.end;) {
      const uint64_t row = at / perRow;
      const uint64_t pieceEnd = std::min(s.end, (row + 1) * perRow);
      svg += Format("<rect x=\"%.3f\" y=\"%.0f\" width=\"%.3f\" height=\"%.0f\"/>",
                    kLeft + (at - row * perRow) * scale, kTop + row * (kRowHeight + kRowGap),
                    (pieceEnd - at) * scale, kRowHeight);
      at = pieceEnd;
    }
    svg += "</g>\n";
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace paktool
