/* The database gateway: the flat interface through which the scheduler programs reach the
 * request-server database. One process-wide environment, connection, transaction and statement;
 * failures are status codes, explained afterwards one text per kxExplain call. Texts and buffers
 * belong to the caller. Callers bind these functions by name. */
#ifndef DBGATE_DBGATE_H
#define DBGATE_DBGATE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DBGATE_EXPORT __attribute__((visibility("default")))

/* Status codes. 0 success; positive values other than 100 are driver statuses passed on as success
 * (269: the server raised warnings, or a value was cut to fit its buffer, explained by kxExplain);
 * other negative values are the driver's own failure statuses, explained by the driver's messages.
 * A failed statement undoes only what it did itself: the transaction stays open and goes on. */
#define KX_NO_MORE_ROWS 100
#define KX_SUCCESS_WITH_INFO 269
#define KX_ERR_NO_DATABASE_ENTRY (-1001)
#define KX_ERR_NO_MEMORY (-1002)
#define KX_ERR_PARAMETER_LENGTH (-1003)
#define KX_ERR_PARAMETER_COUNT (-1004)
/* kxDecrypt: the enciphered text was changed, is not in a form the gateway writes, or was enciphered
 * under another cipher secret or seed; the output is the empty text. */
#define KX_ERR_CIPHER_REFUSED (-1005)
/* kxFetch: the row was read, but a value of it could not be converted to its column's type (a date
 * beyond the driver's form, 'infinity', a number too large, a text of the database's encoding with no
 * UTF-8 form). Every other column is delivered; the indicator of each such column is set to 1 and its
 * buffer left as it was; an explanation names the column (and the value, for a date or number). The
 * next kxFetch reads the next row. A statement: a text or value it carries that the database's
 * encoding cannot hold, refused before it is sent. */
#define KX_ERR_ROW_NOT_CONVERTED (-24)

/* Enciphered texts. Every value is sealed on its own (random nonce and authentication tag) and
 * written as KX_CIPHER_PREFIX and 96 characters of URL-safe base64: KX_ENCIPHERED_LENGTH characters
 * whatever the value, which fits the 124-character columns and credential fields. A value holds at
 * most KX_CIPHER_PLAIN_MAX bytes; kxEncrypt's output buffer must hold KX_ENCIPHERED_LENGTH + 1
 * characters. Texts of the older four-characters-per-byte form are still deciphered. */
#define KX_CIPHER_PREFIX "~1"
#define KX_CIPHER_PLAIN_MAX 31
#define KX_ENCIPHERED_LENGTH 98
/* Default of the cipher seed setting ([Cipher] Seed of "dbgate.ini" in the Windows folder, or the
 * variable DBGATE_CIPHER_SEED). Callers of kxDecrypt pass the seed in force. */
#define KX_CIPHER_SEED 0x4B58A1C3

/* ValueTypeCode of a parameter or result value. */
#define KX_FIXED_TEXT 1   /* text padded with blanks to its length */
#define KX_TEXT 2         /* text of at most its length */
#define KX_INT16 3
#define KX_INT32 4
#define KX_FLOAT 5        /* 32-bit floating point */
#define KX_DOUBLE 6       /* 64-bit floating point */
#define KX_DATE 7         /* day serial (double), date part only */
#define KX_DATETIME 8     /* day serial (double) */
#define KX_TEXT_BLOB 9    /* text of any length, NUL-terminated */
#define KX_VAR_BINARY 10  /* bytes, counted by the gateway */
#define KX_BINARY 11      /* bytes of a fixed length */
#define KX_BINARY_BLOB 12 /* bytes of any length */

/* The buffer (in bytes, a text's NUL included) that a result of no declared length is given when
 * the caller names no size: a text column without a length (text, varchar, character), a binary
 * column, or a text or binary blob output whose definition has the length 1. A longer value is cut
 * to fit, and the call returns KX_SUCCESS_WITH_INFO with an explanation naming the place. */
#define KX_UNSIZED_OUTPUT 256

/* Parameter directions. */
#define KX_IN 1
#define KX_OUT 2
#define KX_IN_OUT 3
#define KX_RESULT 4

/* A user name or password handed to the gateway: text of at most 123 characters ended by a NUL or
 * followed by blanks (trailing blanks are not part of the value), a present flag and an enciphered
 * flag (the text is then an enciphered text, see KX_CIPHER_PREFIX). 128 bytes. */
typedef struct KxCredentialField {
    char text[124];
    int16_t present;
    int16_t enciphered;
} KxCredentialField;

typedef struct KxParameterDefinition {
    int16_t valueType; /* KX_FIXED_TEXT .. KX_BINARY_BLOB */
    int16_t length;    /* above 0: bytes; for an IN text (KX_FIXED_TEXT, KX_TEXT) the most characters
                          of the database sent, read from a NUL-terminated UTF-8 text of up to 6 bytes a
                          character and never cut inside one (a fixed text is padded with blanks to
                          that many characters); a text cut to them is explained among the call's
                          explanations (its status stays what the database answered); for blobs 1 =
                          NUL-terminated text, else the byte count */
    int16_t nullable;  /* low byte non-zero: the value may be null */
    int16_t direction; /* KX_IN .. KX_RESULT */
} KxParameterDefinition;

/* Where a value lives: the address of a 32-bit null indicator (non-zero = null) and of the data.
 * Both are pointer-sized so that a caller can hand over the addresses of its own variables. */
typedef struct KxValueBinding {
    intptr_t indicator;
    intptr_t data;
} KxValueBinding;

/* The platform's system-time record (16 bytes). */
typedef struct KxSystemTime {
    uint16_t year, month, dayOfWeek, day, hour, minute, second, milliseconds;
} KxSystemTime;

DBGATE_EXPORT intptr_t kxAddressToLong(const void* address);
DBGATE_EXPORT intptr_t kxStringToLong(const char* text);
DBGATE_EXPORT int32_t kxStart(const char* appName, const char* appPath, const char* servicesArg, intptr_t hwnd);
DBGATE_EXPORT int32_t kxStop(void);
DBGATE_EXPORT int32_t kxAttach(const char* appName, const char* appPath, const char* servicesArg, const char* iniFile,
                               intptr_t hwnd, const char* dbName, KxCredentialField* user, KxCredentialField* password);
DBGATE_EXPORT int32_t kxCommit(void);
DBGATE_EXPORT int32_t kxRollback(void);
DBGATE_EXPORT int32_t kxExplain(char* buffer, int16_t size);
DBGATE_EXPORT int32_t kxExecuteSP(const char* name, int16_t count, const KxParameterDefinition* definitions,
                                  const KxValueBinding* bindings);
/* The values take the forms the statement's parameters give; a 64-bit integer's is a double, as such a
 * column comes (KX_DOUBLE): a whole number within the 64-bit integers, else the statement is refused. */
DBGATE_EXPORT int32_t kxExecuteSQL(const char* sql, int16_t count, const KxValueBinding* bindings);
/* A column of a declared length n (char(n), varchar(n)) then gets at most n bytes and a NUL: the
 * buffer sized by the declaration. Its n characters may take up to 6n bytes of UTF-8 (a character of a
 * database may be two of UTF-8: in EUC_JIS_2004 a kana and its sound mark, a letter and its accent; in
 * every other encoding one character takes at most 4 bytes); a longer value is cut between two
 * characters of the database and explained, and kxFetch returns KX_SUCCESS_WITH_INFO for that row. */
DBGATE_EXPORT int32_t kxBind(const KxValueBinding* bindings);
/* kxBind with the size in bytes of each column's buffer (one per column; 0: the size the column
 * gives). A text then gets at most size - 1 bytes and its NUL (a column of n characters comes whole
 * in 6n + 1 on every database, in 4n + 1 on one of another encoding than EUC_JIS_2004), other
 * values at most size bytes; a longer value is cut (a text between two characters of the database)
 * and explained, and kxFetch returns KX_SUCCESS_WITH_INFO for that row. A size too small for a number
 * or date is refused (KX_ERR_PARAMETER_LENGTH). */
DBGATE_EXPORT int32_t kxBindSized(const KxValueBinding* bindings, const int32_t* sizes);
DBGATE_EXPORT int32_t kxFetch(void);
/* The ValueTypeCode (KX_FIXED_TEXT .. KX_BINARY_BLOB) in which the gateway gives result column `column`
 * (from 1) of the statement kxExecuteSQL ran: a text column as a text, bytes as bytes, a 64-bit integer as
 * KX_DOUBLE. KX_ERR_PARAMETER_COUNT when there is no such column. A caller checks with it that a column
 * comes in the form its buffer takes. */
DBGATE_EXPORT int32_t kxColumnType(int16_t column);
DBGATE_EXPORT int32_t kxClose(void);
/* Trims plain of trailing blanks in place and writes its enciphered text into out (at least
 * KX_ENCIPHERED_LENGTH + 1 characters; an empty text gives an empty text). 0, KX_ERR_PARAMETER_LENGTH
 * when the trimmed text is longer than KX_CIPHER_PLAIN_MAX bytes, KX_ERR_NO_MEMORY when no cipher
 * secret can be read or made (out is then empty). */
DBGATE_EXPORT int32_t kxEncrypt(char* plain, char* out);
/* Writes the field's text into out (at least KX_CIPHER_PLAIN_MAX + 1 characters for an enciphered
 * field, 124 for a plain one), deciphered when its enciphered flag is set. 0, or KX_ERR_CIPHER_REFUSED
 * with out empty when the enciphered text cannot be deciphered. */
DBGATE_EXPORT int32_t kxDecrypt(char* out, const KxCredentialField* field, int32_t seed);
DBGATE_EXPORT int32_t kxAttachInfo(int32_t unused1, int32_t unused2, const char* iniFile, int32_t unused4,
                                   const char* dbName, KxCredentialField* userOut, KxCredentialField* passwordOut);
DBGATE_EXPORT int32_t kxDateTimeTz(double date, double* out, int32_t mode, const char* zone);
DBGATE_EXPORT int32_t kxDetach(void);
DBGATE_EXPORT int32_t kxExecuteImmediate(const char* sql);
DBGATE_EXPORT int32_t kxNetworkID(char* buffer);
DBGATE_EXPORT int32_t kxSystemToCtime(const KxSystemTime* systemTime, int32_t* out);

#ifdef __cplusplus
}
#endif

#endif
