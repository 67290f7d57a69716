// A tiny PDF writer for test fixtures: pages of any size with raw content streams, an optional
// text form field, a password-locked variant and references to objects that do not exist.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace vt::test {

struct PdfTextField {
  double x = 0, y = 0, w = 0, h = 0;  // rectangle in points
  std::string value;                  // the field's current value
};

struct PdfPage {
  double width = 960;
  double height = 540;
  std::string content;                // page content stream operators
  std::optional<PdfTextField> field;  // a fillable text field on the page
  bool missing = false;               // the page tree points at an object that is absent
};

struct PdfSpec {
  std::vector<PdfPage> pages;
  bool password_locked = false;  // a standard security handler no empty password opens
};

// Formats with four decimals, then trims trailing zeros and a bare point: 960 gives "960.0000" and
// then "960", 0.5 gives "0.5", 0 gives "0." and then "0", and 1.0/3 gives "0.3333".
inline std::string pdf_number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", v);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// Builds every object body first, numbered from 1 by its place in `objects`. It then writes them
// with their byte offsets, followed by the cross-reference table and the trailer. The catalog and
// page tree are reserved as empty bodies and filled in last, because they refer to objects
// numbered after them.
inline std::string pdf_document(const PdfSpec& spec) {
  std::vector<std::string> objects;  // body of object n at index n - 1
  auto add = [&](std::string body) {
    objects.push_back(std::move(body));
    return objects.size();
  };
  // Always object 1 for the catalog, 2 for the page tree and 3 for the font, whatever the spec
  // holds.
  const size_t catalog = add("");
  const size_t pages = add("");
  const size_t font = add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  std::vector<std::string> kids;
  std::vector<size_t> fields;
  for (const PdfPage& page : spec.pages) {
    // A missing page adds only a reference to an object number that is never written, so its size,
    // content and field are ignored; it still counts in /Count.
    if (page.missing) {
      kids.push_back("9999 0 R");
      continue;
    }
    // /Length is the content's own size; the newline before "endstream" is not counted.
    const size_t contents = add("<< /Length " + std::to_string(page.content.size()) +
                                " >>\nstream\n" + page.content + "\nendstream");
    // Reserved before the widget, so the widget's /P can name its page while the page's /Annots
    // names the widget; the body is written further down.
    const size_t page_obj = add("");
    std::string annots;
    if (page.field) {
      const PdfTextField& f = *page.field;
      // Field names follow the order of the pages that have a field: field0, field1 and so on. The
      // value goes between the parentheses of /V as given.
      const size_t widget =
          add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (field" + std::to_string(fields.size()) +
              ") /V (" + f.value + ") /DA (/Helv 28 Tf 0 0 1 rg) /F 4 /Rect [" + pdf_number(f.x) +
              " " + pdf_number(f.y) + " " + pdf_number(f.x + f.w) + " " + pdf_number(f.y + f.h) +
              "] /P " + std::to_string(page_obj) + " 0 R >>");
      fields.push_back(widget);
      annots = " /Annots [" + std::to_string(widget) + " 0 R]";
    }
    objects[page_obj - 1] =
        "<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 " +
        pdf_number(page.width) + " " + pdf_number(page.height) + "] /Resources << /Font << /F1 " +
        std::to_string(font) + " 0 R >> /ExtGState << /Half << /ca 0.5 " +
        "/CA 0.5 >> >> >> /Contents " + std::to_string(contents) + " 0 R" + annots + " >>";
    kids.push_back(std::to_string(page_obj) + " 0 R");
  }
  std::string kid_list;
  for (const std::string& k : kids) kid_list += k + " ";
  objects[pages - 1] =
      "<< /Type /Pages /Kids [" + kid_list + "] /Count " + std::to_string(kids.size()) + " >>";
  std::string acroform;
  // /AcroForm is written only when at least one page has a field; its /DR maps /Helv to object 3.
  if (!fields.empty()) {
    std::string list;
    for (size_t f : fields) list += std::to_string(f) + " 0 R ";
    acroform = " /AcroForm << /Fields [" + list + "] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv " +
               std::to_string(font) + " 0 R >> >> >>";
  }
  objects[catalog - 1] =
      "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R" + acroform + " >>";
  size_t encrypt = 0;
  // The encryption dictionary is added after every other object; those objects are still written
  // as given.
  if (spec.password_locked) {
    const std::string o(64, 'a'), u(64, 'b');
    encrypt =
        add("<< /Filter /Standard /V 1 /R 2 /Length 40 /P -4 /O <" + o + "> /U <" + u + "> >>");
  }

  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Each offset is taken before the "n 0 obj" header, so entry n of the table points at object
    // n.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  // The table starts at object 0, the free head entry with generation 65535, which is why the
  // count and /Size are one more than the objects.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    // Each entry is exactly 20 bytes: ten digits, a blank, five digits, a blank, "n", a blank and
    // a newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root " +
         std::to_string(catalog) + " 0 R";
  // Encrypted files also get an /ID, whose first element the standard security handler uses when
  // it derives its key.
  if (encrypt) {
    out += " /Encrypt " + std::to_string(encrypt) +
           " 0 R /ID [<0123456789abcdef0123456789abcdef> <0123456789abcdef0123456789abcdef>]";
  }
  out += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

inline void write_pdf(const std::filesystem::path& path, const PdfSpec& spec) {
  // Binary mode keeps each newline a single byte, so the recorded offsets stay right.
  std::ofstream(path, std::ios::binary) << pdf_document(spec);
}

// A page filled with one colour (r, g, b in 0..1) and a contrasting bar.
inline PdfPage coloured_page(double width, double height, double r, double g, double b) {
  PdfPage page;
  page.width = width;
  page.height = height;
  // Fills the whole page with the colour, then draws a black rectangle of a tenth of each side at
  // the lower-left corner: 960 by 540 gives a 96 by 54 bar.
  page.content = pdf_number(r) + " " + pdf_number(g) + " " + pdf_number(b) + " rg 0 0 " +
                 pdf_number(width) + " " + pdf_number(height) + " re f 0 0 0 rg 0 0 " +
                 pdf_number(width / 10) + " " + pdf_number(height / 10) + " re f";
  return page;
}

}  // namespace vt::test
