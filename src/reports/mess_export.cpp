// The catalogue printed as a MESS CRC list: a commented header, the section
// line, and one "crc= name | year | | status" line per entry.
#include <string>

#include "catalogue/catalogue.h"
#include "messages/messages.h"
#include "reports/reports.h"
#include "state/run_options.h"
#include "text/system_profile.h"

namespace {

// Takes the year group out of the name: the first "(19", or failing that
// the first of "(2000)" to "(2003)". A group of four characters, "(1984)",
// or of seven, "(1984-85)", gives the year and goes from the name together
// with the blank before it; anything else is left in place.
void take_year(std::string& name, std::string& year) {
    size_t q = name.find("(19");
    if (q == std::string::npos) {
        for (const char* group : {"(2000)", "(2001)", "(2002)", "(2003)"}) {
            q = name.find(group);
            if (q != std::string::npos) break;
        }
    }
    if (q == std::string::npos) return;
    size_t length;   // of the text between the parentheses
    if (q + 5 < name.size() && name[q + 5] == ')')
        length = 4;
    else if (q + 8 < name.size() && name[q + 8] == ')')
        length = 7;
    else
        return;
    year = name.substr(q + 1, length);
    size_t from = q > 0 ? q - 1 : 0;
    name.erase(from, q + length + 2 - from);
}

}  // namespace

MessLineParts mess_line_parts(const std::string& catalogue_name, bool keep_names) {
    MessLineParts parts;
    std::string& name = parts.name;
    name = catalogue_name.substr(0, catalogue_name.find('<'));
    if (!keep_names) take_year(name, parts.year);

    size_t bad = name.find("[b");
    size_t brace = name.find('{');
    if (bad != std::string::npos) {
        parts.status = "Known Bad Dump";
        if (!keep_names) {
            // An unclosed tag is taken to run to the end of the name.
            size_t end = name.find(']', bad);
            end = end == std::string::npos ? name.size() : end + 1;
            size_t from = bad > 0 && name[bad - 1] == ' ' ? bad - 1 : bad;
            name.erase(from, end - from);
        }
    } else if (brace != std::string::npos) {
        // Without a closing brace the status is the rest of the name.
        size_t end = name.find('}', brace + 1);
        size_t count = end == std::string::npos ? std::string::npos : end - brace - 1;
        parts.status = name.substr(brace + 1, count);
        name.erase(brace);
    }
    return parts;
}

void write_mess_list(const Catalogue& catalogue, const RunOptions& options, Messages& messages) {
    std::string section = std::string("[") + SYSTEM.system_code + "]";
    for (char& c : section) c = ascii_lower(c);

    msg_printf(messages, "# This MESS CRC file was generated from Quandel's Lumo databases (%s)\n", SYSTEM.version);
    msg_printf(messages, "# Please keep this notice intact if editing this file\n");
    msg_printf(messages, "# crc= Game Name | Year | Manufacturer | Emulation Status\n");
    msg_printf(messages, "\n%s\n", section.c_str());

    for (const CatalogueEntry& entry : catalogue.entries) {
        MessLineParts parts = mess_line_parts(entry.name, options.mess_keep_names);
        std::string crc = entry.text.substr(0, 8);
        msg_printf(messages, "%s= %s | %s | | %s\n", crc.c_str(), parts.name.c_str(), parts.year.c_str(),
                   parts.status.c_str());
    }
}
