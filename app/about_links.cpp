/*
 * Gives the two contact addresses fixed at build time, and checks a translated home page before
 * handing it out.
 */
#include "app/about_links.h"

#include "platform/app_services.h"

#include <QUrl>

#ifndef CV_SUPPORT_MAIL
#define CV_SUPPORT_MAIL "support@corvantis.example"
#endif
#ifndef CV_HOME_PAGE
#define CV_HOME_PAGE "https://www.corvantis.example/"
#endif

QString SupportMailAddress()
{
    return QStringLiteral(CV_SUPPORT_MAIL);
}

QString HomePageAddress()
{
    return QStringLiteral(CV_HOME_PAGE);
}

QString HomePageToOpen()
{
    const QString strTranslated = TranslateText(HomePageAddress());
    const QUrl url(strTranslated, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
        !url.host().isEmpty())
        return strTranslated;
    return HomePageAddress();
}
