/* libatshared: the gateway platform's parser for AT response and report lines. */
#ifndef TESSARD_PLATFORM_ATSHARED_H
#define TESSARD_PLATFORM_ATSHARED_H

#ifdef __cplusplus
extern "C" {
#endif

/* One field of a parsed line.  `name` is the field's name from the prefix's
 * table; `value` is its text with the quotes removed, "" for a present but
 * empty value.  Our parser makes nodes only for values the line carries, so
 * `value` is never null from it; callers still treat null as absent. */
typedef struct at_cmd_node {
    char *name;
    char *value;
    struct at_cmd_node *next;
} at_cmd_node;

/* Splits the text after "<prefix>:" in `line` at commas (quoted values keep
 * their commas) and names the values by position from the prefix's table.
 * The prefix is one of "^SYSINFO", "+CPMS", "^CPIN", "^CONF", "^CEND",
 * "^CONN", "^ORIG", "^SIMST", "+CSSI", "+CSSU", "+CCWA", "+CLIP", "+CMTI",
 * "+CDSI" (a trailing ':' is accepted).  `a` and `b` select the form and must
 * be the prefix's pair: (9, 0) "^SYSINFO", (3, 0) "+CPMS", (2, 0) "^CPIN",
 * (0, 3) the unsolicited reports.  Returns 0 with the list in *head, or -1
 * with *head null when the line does not parse.  Free with free_at_cmd. */
int at_cmd_parse(at_cmd_node **head, const char *prefix, const char *line, int a, int b);

/* Frees a whole list made by at_cmd_parse; null is allowed. */
void free_at_cmd(at_cmd_node *head);

/* Removes every character `ch` (32: the blank) from `text` in place and
 * returns `text`, so that atoi reads the number that follows.  Null: null. */
char *split_space(char *text, int ch);

/* The parser library's version text. */
const char *VGP_ATSHARED_GetVersion(void);

#ifdef __cplusplus
}
#endif

#endif
