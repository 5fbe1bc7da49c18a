#pragma once

#include <QNetworkRequest>
#include <QUrl>

// A GET that keeps nothing and sends nothing kept: no cache either way, no cookies either way,
// and every redirect left to the caller to allow through QNetworkReply::redirected.
inline QNetworkRequest privateRequest(const QUrl& url, int timeoutMilliseconds) {
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMilliseconds);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    return request;
}
