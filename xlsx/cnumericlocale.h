#pragma once

// Keeps the C library's number formatting at "C" on the calling thread while
// it lives. libxlsxwriter writes every number of a workbook through printf,
// which follows LC_NUMERIC; under a locale with a decimal comma (ro_RO) the
// XML would hold "2,85" where a reader expects "2.85". Per thread, so it
// holds on the thread that closes a workbook too, and leaves the rest of the
// program's locale as the desktop set it.
class CNumericLocale
{
public:
    CNumericLocale();
    ~CNumericLocale();
    CNumericLocale(const CNumericLocale &) = delete;
    CNumericLocale &operator=(const CNumericLocale &) = delete;

private:
#ifdef _WIN32
    int m_previousMode = 0;
    char *m_previousNumeric = nullptr;
#else
    void *m_cLocale = nullptr;
    void *m_previous = nullptr;
#endif
};
