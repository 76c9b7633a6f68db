#pragma once
// Which web addresses a stamp picture may be loaded from. The stamp setting syncs from the
// cloud, so an address in it is outside input: only the configured backend's host over https,
// or a loopback host over http (a local backend), is fetched.

#include <QUrl>

bool isAllowedStampUrl(const QUrl& url, const QUrl& backendEndpoint);
