#include "ICDPluginEntry.h"

namespace {

// Raised when the classes of the API change their layout or virtual order.
constexpr int PLUGIN_API_MAJOR = 8;
constexpr int PLUGIN_API_MINOR = 8;
constexpr const char* PLUGIN_API_REVISION = "$Revision: 122971 $";

}  // namespace

// C linkage with a class result: the host resolves the plain name, and both
// sides are built by the same compiler and standard library.
extern "C" std::string getPluginAPIVersion()
{
    return std::string(PLUGIN_API_REVISION) + " P" + std::to_string(PLUGIN_API_MAJOR) + "." +
           std::to_string(PLUGIN_API_MINOR);
}
