#ifndef SVNINFO_H
#define SVNINFO_H

// Text helpers shared by the driver libraries and the main program, which
// each compile this source pair into their own binary.

#include <string>

// Cuts the value out of a revision-control keyword text such as
// "$Revision: 122971 $" (dollar, keyword, colon, blank, value, blank, dollar).
namespace SvnInfo {

// `text` without its first `pos` characters and its last 2 (the closing blank
// and dollar); when nothing would be left of the value but those 2, everything
// after the first `pos` characters. Throws std::out_of_range when `text` is
// shorter than `pos`.
std::string getSvnParam(std::string text, unsigned long long pos);

std::string getSVNUrl(std::string text);       // after "$HeadURL: "
std::string getSVNDate(std::string text);      // after "$Date: "
std::string getSVNRevision(std::string text);  // after "$Revision: "

}  // namespace SvnInfo

// A copy of `str` with every occurrence of `from` replaced by `to`, searched
// left to right; the search resumes after the inserted text, so a replacement
// is never searched again. An empty `from` leaves the text as it is.
std::string ReplaceAll(std::string str, const std::string& from, const std::string& to);

#endif  // SVNINFO_H
