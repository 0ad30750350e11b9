// `import readline` in a session: a clear ImportError instead of CPython's
// module, which cannot work in a sub-interpreter; the standard library's
// users of readline go on without it.

#include "OskeliTestSupport.h"
#include "PyOskeli.h"

namespace {

using oskelitest::globalText;
using oskelitest::newSession;

TEST(ReadlineModule, ImportingItInASessionFailsWithAClearImportError)
{
    auto session = newSession();
    // A session as a console prepares it (this also loads the console
    // library, which registers its built-in modules as it loads).
    ASSERT_EQ(PyOskeli__LoadInterpreterModule(session.get()), 0) << session->getLastError();
    ASSERT_EQ(session->eval("try:\n"
                            "    import readline\n"
                            "    outcome = 'imported from ' + str(getattr(readline, '__file__', None))\n"
                            "except ImportError as e:\n"
                            "    outcome = '%s %s: %s' % (type(e).__name__, e.name, e)\n"),
              0)
        << session->getLastError();
    EXPECT_EQ(globalText(*session, "outcome").rfind("ImportError readline: readline is not available here: each "
                                                    "Python session of the program is a sub-interpreter",
                                                    0),
              0u)
        << globalText(*session, "outcome");
    // The debugger, cmd and the completer take the module as missing.
    ASSERT_EQ(session->eval("import cmd, pdb, rlcompleter, sys\n"
                            "debugger = pdb.Pdb()\n"
                            "loaded = 'readline' in sys.modules\n"),
              0)
        << session->getLastError();
    EXPECT_EQ(globalText(*session, "loaded"), "False");
}

} // namespace
