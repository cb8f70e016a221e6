// What tests ask a server about its own conversions: every code an encoding lets into a text, and two
// functions that convert many texts in one statement, leaving out what the server refuses. Shared by
// the driver's tests and the gateway's.
#pragma once

#include <string>

namespace servercodes {

// Every code beyond ASCII a server of the encoding lets into a text (its validity check takes high
// bytes 0xA1-0xFE after the shift bytes 0x8E and 0x8F where the encoding has them), as SQL rows.
inline std::string Candidates(const std::string& encoding) {
    const std::string hi = "generate_series(161, 254)";
    const std::string two = "SELECT decode(to_hex(a) || to_hex(b), 'hex') FROM " + hi + " a, " + hi + " b";
    const std::string threeAfter8F = " UNION ALL SELECT decode('8f' || to_hex(a) || to_hex(b), 'hex') FROM " + hi + " a, " + hi + " b";
    if (encoding == "EUC_JP" || encoding == "EUC_JIS_2004")
        return "SELECT decode('8e' || to_hex(a), 'hex') FROM " + hi + " a UNION ALL " + two + threeAfter8F;
    if (encoding == "EUC_TW")
        return two + " UNION ALL SELECT decode('8e' || to_hex(p) || to_hex(a) || to_hex(b), 'hex') FROM " + hi + " p, " + hi +
               " a, " + hi + " b" + threeAfter8F;
    if (encoding.rfind("EUC_", 0) == 0) return two;
    return "SELECT decode(to_hex(b), 'hex') FROM generate_series(128, 255) b";
}

// pg_temp.reads(encoding, codes): each code the server reads, with its text; pg_temp.writes(encoding,
// texts): each text the server writes, with its code and what that code reads back as (NULL: nothing).
// Made in a database of UTF-8, for the connection's life.
inline const char* kConversionFunctions = R"(
    CREATE FUNCTION pg_temp.reads(enc text, codes bytea[]) RETURNS TABLE(code bytea, t text)
    LANGUAGE plpgsql AS $$ DECLARE c bytea; BEGIN
      FOREACH c IN ARRAY codes LOOP
        BEGIN t := convert_from(c, enc); code := c; RETURN NEXT; EXCEPTION WHEN OTHERS THEN NULL; END;
      END LOOP; END $$;
    CREATE FUNCTION pg_temp.writes(enc text, texts text[]) RETURNS TABLE(t text, code bytea, back text)
    LANGUAGE plpgsql AS $$ DECLARE x text; BEGIN
      FOREACH x IN ARRAY texts LOOP
        BEGIN
          t := x; code := convert_to(x, enc); back := NULL;
          BEGIN back := convert_from(code, enc); EXCEPTION WHEN OTHERS THEN NULL; END;
          RETURN NEXT;
        EXCEPTION WHEN OTHERS THEN NULL; END;
      END LOOP; END $$;)";

}  // namespace servercodes
