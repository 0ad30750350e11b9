/*
 * Copies the build-time identity macros into the application object and into a constant that can
 * be read without one.
 */
#include "AppIdentity.h"

#include <QCoreApplication>
#include <QString>

const char* const CXX_ARCH = QUORVEL_CXX_ARCH;

void setApplicationIdentity(QCoreApplication* app)
{
    app->setOrganizationName(QUORVEL_ORGANIZATION);
    app->setApplicationName(QUORVEL_APPLICATION);
    app->setApplicationVersion(QString("%1.%2.%3.%4")
                                   .arg(QUORVEL_VERSION_MAJOR)
                                   .arg(QUORVEL_VERSION_MINOR)
                                   .arg(QUORVEL_VERSION_PATCH)
                                   .arg(QUORVEL_VERSION_BUILD));
}
