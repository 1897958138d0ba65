/*
 * Switches the calling thread's LC_NUMERIC to "C" while the object lives and restores it in the
 * destructor. On Windows it turns on per-thread locales and saves the old numeric name; elsewhere
 * it installs, with uselocale, a copy of the thread's locale with only numbers changed.
 */
#include "xlsx/cnumericlocale.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

#ifndef _WIN32
#include <locale.h>
#endif

#ifdef _WIN32

CNumericLocale::CNumericLocale()
{
    // Per-thread mode comes first, so the setlocale calls below touch only this thread.
    m_previousMode = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
    // The returned string can be overwritten by the next setlocale, hence the copy.
    if (const char *numeric = std::setlocale(LC_NUMERIC, nullptr))
        m_previousNumeric = _strdup(numeric);
    std::setlocale(LC_NUMERIC, "C");
}

CNumericLocale::~CNumericLocale()
{
    if (m_previousNumeric) {
        std::setlocale(LC_NUMERIC, m_previousNumeric);
        std::free(m_previousNumeric);
    }
    _configthreadlocale(m_previousMode);
}

#else

CNumericLocale::CNumericLocale()
{
    // The thread's current locale with only its numbers switched to "C".
    locale_t base = duplocale(uselocale(nullptr));
    if (!base)
        return;
    // On success newlocale takes over base; only on failure must it be freed here.
    locale_t c = newlocale(LC_NUMERIC_MASK, "C", base);
    if (!c) {
        freelocale(base);
        return;
    }
    m_cLocale = c;
    m_previous = uselocale(c);
}

CNumericLocale::~CNumericLocale()
{
    if (!m_cLocale)
        return;
    uselocale(static_cast<locale_t>(m_previous));
    freelocale(static_cast<locale_t>(m_cLocale));
}

#endif
