/*
 * Hands the URL to the desktop and returns whether that succeeded.
 */
#include "platform/url_opener.h"

#include <QDesktopServices>

bool DesktopUrlOpener::open(const QUrl& url) { return QDesktopServices::openUrl(url); }
