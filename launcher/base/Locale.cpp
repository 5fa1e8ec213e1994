/*
 * Maps Windows language ids to Java-style locale strings through a fixed table searched linearly,
 * and keeps the detected language and country in two process-wide strings. localeForLanguageId
 * tries the full id, then its primary language, then falls back to "en", and recordLocaleParts
 * splits the chosen string. formatAsDefaultRequested reads the JVM option that decides, in the
 * Windows layer, which language id is looked up.
 */
#include "base/Locale.h"

// Process-wide and never destroyed (as the log is): a thread that still runs
// while the process exits may read it after the static destructors.
std::string& localeLanguage = *new std::string();
std::string& localeCountry = *new std::string();

const std::vector<LocaleRow>& localeTable() {
    // Built once on the first call, as a function-local static, and kept for the rest of the
    // process. An id below 0x400, such as 9, is found among the primary rows by the exact lookup
    // itself.
    static const std::vector<LocaleRow> table = {
        // primary language ids
        {1, "ar"}, {2, "bg"}, {3, "ca"}, {4, "zh"}, {5, "cs"}, {6, "da"}, {7, "de"}, {8, "el"},
        {9, "en"}, {10, "es"}, {11, "fi"}, {12, "fr"}, {13, "iw"}, {14, "hu"}, {15, "is"},
        {16, "it"}, {17, "ja"}, {18, "ko"}, {19, "nl"}, {20, "no"}, {21, "pl"}, {22, "pt"},
        {23, "rm"}, {24, "ro"}, {25, "ru"}, {26, "sr"}, {27, "sk"}, {28, "sq"}, {29, "sv"},
        {30, "th"}, {31, "tr"}, {32, "ur"}, {33, "in"}, {34, "uk"}, {35, "be"}, {36, "sl"},
        {37, "et"}, {38, "lv"}, {39, "lt"}, {41, "fa"}, {42, "vi"}, {43, "hy"}, {44, "az"},
        {45, "eu"}, {47, "mk"}, {49, "ts"}, {50, "tn"}, {52, "xh"}, {53, "zu"}, {54, "af"},
        {55, "ka"}, {56, "fo"}, {57, "hi"}, {58, "mt"}, {60, "gd"}, {61, "yi"}, {62, "ms"},
        {63, "kk"}, {64, "ky"}, {65, "sw"}, {67, "uz"}, {68, "tt"}, {70, "pa"}, {71, "gu"},
        {73, "ta"}, {74, "te"}, {75, "kn"}, {78, "mr"}, {79, "sa"}, {80, "mn"}, {86, "gl"},
        // full language ids
        {0x0401, "ar_SA"}, {0x0402, "bg_BG"}, {0x0403, "ca_ES"}, {0x0404, "zh_TW"},
        {0x0405, "cs_CZ"}, {0x0406, "da_DK"}, {0x0407, "de_DE"}, {0x0408, "el_GR"},
        {0x0409, "en_US"}, {0x040A, "es_ES"}, {0x040B, "fi_FI"}, {0x040C, "fr_FR"},
        {0x040D, "iw_IL"}, {0x040E, "hu_HU"}, {0x040F, "is_IS"}, {0x0410, "it_IT"},
        {0x0411, "ja_JP"}, {0x0412, "ko_KR"}, {0x0413, "nl_NL"}, {0x0414, "no_NO"},
        {0x0415, "pl_PL"}, {0x0416, "pt_BR"}, {0x0417, "rm_CH"}, {0x0418, "ro_RO"},
        {0x0419, "ru_RU"}, {0x041A, "hr_HR"}, {0x041B, "sk_SK"}, {0x041C, "sq_AL"},
        {0x041D, "sv_SE"}, {0x041E, "th_TH"}, {0x041F, "tr_TR"}, {0x0420, "ur_PK"},
        {0x0421, "in_ID"}, {0x0422, "uk_UA"}, {0x0423, "be_BY"}, {0x0424, "sl_SI"},
        {0x0425, "et_EE"}, {0x0426, "lv_LV"}, {0x0427, "lt_LT"}, {0x0429, "fa_IR"},
        {0x042A, "vi_VN"}, {0x042B, "hy_AM"}, {0x042C, "az_AZ"}, {0x042D, "eu_ES"},
        {0x042F, "mk_MK"}, {0x0431, "ts"}, {0x0432, "tn_BW"}, {0x0434, "xh"}, {0x0435, "zu"},
        {0x0436, "af_ZA"}, {0x0437, "ka_GE"}, {0x0438, "fo_FO"}, {0x0439, "hi_IN"},
        {0x043A, "mt_MT"}, {0x043C, "gd_GB"}, {0x043D, "yi"}, {0x043E, "ms_MY"},
        {0x043F, "kk_KZ"}, {0x0440, "ky_KG"}, {0x0441, "sw_KE"}, {0x0443, "uz_UZ"},
        {0x0444, "tt"}, {0x0446, "pa_IN"}, {0x0447, "gu_IN"}, {0x0449, "ta_IN"},
        {0x044A, "te_IN"}, {0x044B, "kn_IN"}, {0x044E, "mr_IN"}, {0x044F, "sa_IN"},
        {0x0450, "mn_MN"}, {0x0456, "gl_ES"}, {0x0801, "ar_IQ"}, {0x0804, "zh_CN"},
        {0x0807, "de_CH"}, {0x0809, "en_GB"}, {0x080A, "es_MX"}, {0x080C, "fr_BE"},
        {0x0810, "it_CH"}, {0x0812, "ko_KR"}, {0x0813, "nl_BE"}, {0x0814, "no_NO_NY"},
        {0x0816, "pt_PT"}, {0x0818, "ro_MD"}, {0x0819, "ru_MD"}, {0x081A, "sr_CS"},
        {0x081D, "sv_FI"}, {0x082C, "az_AZ"}, {0x083C, "ga_IE"}, {0x083E, "ms_BN"},
        {0x0843, "uz_UZ"}, {0x0C01, "ar_EG"}, {0x0C04, "zh_HK"}, {0x0C07, "de_AT"},
        {0x0C09, "en_AU"}, {0x0C0A, "es_ES"}, {0x0C0C, "fr_CA"}, {0x0C1A, "sr_CS"},
        {0x1001, "ar_LY"}, {0x1004, "zh_SG"}, {0x1007, "de_LU"}, {0x1009, "en_CA"},
        {0x100A, "es_GT"}, {0x100C, "fr_CH"}, {0x1401, "ar_DZ"}, {0x1404, "zh_MO"},
        {0x1407, "de_LI"}, {0x1409, "en_NZ"}, {0x140A, "es_CR"}, {0x140C, "fr_LU"},
        {0x1801, "ar_MA"}, {0x1809, "en_IE"}, {0x180A, "es_PA"}, {0x180C, "fr_MC"},
        {0x1C01, "ar_TN"}, {0x1C09, "en_ZA"}, {0x1C0A, "es_DO"}, {0x2001, "ar_OM"},
        {0x2009, "en_JM"}, {0x200A, "es_VE"}, {0x2401, "ar_YE"}, {0x2409, "en"},
        {0x240A, "es_CO"}, {0x2801, "ar_SY"}, {0x2809, "en_BZ"}, {0x280A, "es_PE"},
        {0x2C01, "ar_JO"}, {0x2C09, "en_TT"}, {0x2C0A, "es_AR"}, {0x3001, "ar_LB"},
        {0x3009, "en_ZW"}, {0x300A, "es_EC"}, {0x3401, "ar_KW"}, {0x3409, "en_PH"},
        {0x340A, "es_CL"}, {0x3801, "ar_AE"}, {0x380A, "es_UY"}, {0x3C01, "ar_BH"},
        {0x3C0A, "es_PY"}, {0x4001, "ar_QA"}, {0x400A, "es_BO"}, {0x440A, "es_SV"},
        {0x480A, "es_HN"}, {0x4C0A, "es_NI"}, {0x500A, "es_PR"},
    };
    return table;
}

bool formatAsDefaultRequested(const std::vector<std::wstring>& args) {
    static const std::wstring option = L"-Dsun.locale.formatasdefault=";
    bool requested = false;
    // The arguments are read in order, so the last matching one wins: "=true" sets the flag, and
    // any other value with the same prefix clears it. Example: "...=true" followed by "...=TRUE"
    // gives false, because the compare is exact.
    for (const std::wstring& arg : args) {
        if (arg == option + L"true") requested = true;
        else if (arg.compare(0, option.size(), option) == 0) requested = false;
    }
    return requested;
}

static const char* findRow(uint16_t id) {
    // A linear scan in which the first row with an equal id wins; nullptr when no row has it.
    for (const LocaleRow& row : localeTable())
        if (row.languageId == id) return row.locale;
    return nullptr;
}

std::string localeForLanguageId(uint16_t languageId) {
    // Example: 0x0C07 has its own row and gives "de_AT".
    if (const char* exact = findRow(languageId)) return exact;
    // The low 10 bits are the primary language. Example: 0x0C12 has no row of its own; 0x0C12 &
    // 0x3FF is 0x12 (18), whose row gives "ko". 0x0030 (48) has no row by either lookup and ends
    // as "en".
    if (const char* primary = findRow(languageId & 0x3FF)) return primary;
    return "en";
}

void recordLocaleParts(const std::string& locale) {
    // Every table string and the fallback start with two letters for the language. An empty string
    // gives an empty language.
    localeLanguage = locale.substr(0, 2);
    // Only a five-character "ll_CC" string yields a country: "de_CH" gives "CH", while "no_NO_NY"
    // and "en" leave it empty.
    localeCountry = locale.size() == 5 ? locale.substr(3, 2) : std::string();
}
