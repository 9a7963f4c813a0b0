// Declaration model of a compiled tuning program and the builders that fill it.
//
// A tuning program compiles into singly linked lists of plain records, one list
// per kind of declaration, reachable from the list heads below. The parser never
// builds records itself: its actions call the builders, which collect the parts
// of the declaration being read in the builder variables and, once the
// declaration is complete, allocate its record in the syntax arena, refuse a
// duplicate name and append the record at the tail of its list, so every list
// is in source order. Names are never copied: records point at the identifier
// texts the lexer left in the arena. Lookups are linear and compare names
// exactly (the lexer has already upper-cased them).
//
// Integer fields are plain `int`: the values come from 16-bit tokens, but
// keeping them wider means no negation or sum of them can wrap.
#pragma once

namespace kvar {

enum intervall_typ { intervall_absolut = 0, intervall_komplex = 1 };
enum ton_typ { ton_absolut = 0, ton_komplex = 1 };
enum argument_typ { zahl = 0, parameter = 1 };
enum aktions_typ { aktion_midi_out = 0, aktion_aufruf = 1 };
enum umstimmung_typ {
  umstimmung_taste_abs = 0,
  umstimmung_taste_rel = 1,
  umstimmung_breite_abs = 2,
  umstimmung_breite_rel = 3,
  umstimmung_toene_veraendert = 4,
  umstimmung_wiederholung_abs = 5,
  umstimmung_wiederholung_rel = 6,
  umstimmung_umstimmungsbund = 7,
  umstimmung_umstimmungs_case = 8,
  umstimmung_midi_out = 9
};
enum ausloeser_typ {
  ausloeser_harmonie = 0,
  ausloeser_harmonie_form = 1,
  ausloeser_taste = 2,
  ausloeser_midi_in = 3,
  ausloeser_default = 4
};

// The number of keys of one period that the run-time records hold; tone systems,
// tone-changing retunings and harmonies are refused beyond it (error 49).
constexpr int max_tasten_pro_periode = 72;

// The label stored in the default (ANSONSTEN) branch of a case retuning.
constexpr int case_label_default = -16960;

// One term of an interval expression: the named interval raised to `faktor`.
struct komplex_intervall {
  double faktor;
  const char* name;
  komplex_intervall* next;
};

struct intervall {
  const char* name;
  int zeile;  // the line of the declaration, 0 when not known
  kvar::intervall_typ intervall_typ;
  union {
    struct {
      double intervall_wert;  // frequency ratio
    } intervall_absolut;
    struct {
      kvar::komplex_intervall* komplex_liste;
    } intervall_komplex;
  } u;
  intervall* next;
};

// A tone; also a position of a tone system (only `name` used, none for an
// empty position) and a position of a tone-changing retuning (`ton_komplex`
// with `name` == `bezugston`: a tone name or "@", and the terms to apply).
struct ton {
  const char* name;
  int zeile;  // the line of a declared tone, 0 when not known or a position
  kvar::ton_typ ton_typ;
  union {
    struct {
      double ton_wert;  // frequency in Hz
    } ton_absolut;
    struct {
      const char* bezugston;
      kvar::komplex_intervall* komplex_liste;  // none for a plain alias
    } ton_komplex;
  } u;
  ton* next;
};

// A tone system taken from Scala files (SCALA <scale> [KBM <mapping>]). The
// compiler keeps the names as written; whoever compiles (the driver) reads
// the files after the parse, before the table generator, and fills in the
// tuning: the anchor goes to the tone system's taste, the rest here.
struct scala_tonsystem {
  const char* scl_datei;  // as written
  const char* kbm_datei;  // as written; none: the mapping beside the scale, or the default
  int gelesen;            // set once the fields below hold the tuning
  int breite;             // places, 1..72
  double hz[72];          // frequency of each place from the anchor; 0: no tone
  double periode_cent;    // rise from one period to the next
  const char* quelle;     // the files read, for the tone-system tables
};

struct tonsystem {
  const char* name;
  int zeile;  // the line of the declaration, 0 when not known
  int taste;  // anchor key
  kvar::komplex_intervall* periode;
  kvar::ton* toene;
  tonsystem* next;
  scala_tonsystem* scala;  // none for a tone system of declared tones
};

struct argument {
  kvar::argument_typ argument_typ;
  union {
    struct {
      int zahl;
    } zahl;
    struct {
      int parameter_nummer;
      const char* parameter_name;
    } parameter;
  } u;
};

struct argument_liste {
  kvar::argument argument;
  argument_liste* next;
};

struct parameter_liste {
  const char* name;
  parameter_liste* next;
};

struct midiliste {
  int midi_code;
  midiliste* next;
};

struct aktions_liste {
  kvar::aktions_typ aktions_typ;
  union {
    struct {
      kvar::midiliste* midi_code;
    } aktion_midi_out;
    struct {
      const char* name;  // called retuning, tone system or logic
      kvar::argument_liste* argument_liste;  // none without arguments
    } aktion_aufruf;
  } u;
  aktions_liste* next;
};

struct case_liste {
  int case_label;
  char is_default;
  kvar::aktions_liste* case_aktion;
  case_liste* next;
};

struct umstimmung {
  const char* name;
  int zeile;  // the line of the declaration, 0 when not known
  kvar::parameter_liste* parameter_liste;  // none without parameters
  kvar::umstimmung_typ umstimmung_typ;
  union {
    struct {
      kvar::argument argument;
    } umstimmung_taste_abs;
    struct {
      kvar::argument argument;
      char rechenzeichen;  // '+' or '-'
    } umstimmung_taste_rel;
    struct {
      kvar::argument argument;
    } umstimmung_breite_abs;
    struct {
      kvar::argument argument;
      char rechenzeichen;  // '+', '-', '*' or '/'
    } umstimmung_breite_rel;
    struct {
      kvar::ton* tonliste;
    } umstimmung_toene_veraendert;
    struct {
      kvar::komplex_intervall* komplex_liste;
    } umstimmung_wiederholung_abs;
    struct {
      kvar::komplex_intervall* komplex_liste;
    } umstimmung_wiederholung_rel;
    struct {
      kvar::aktions_liste* aktions_liste;
    } umstimmung_umstimmungsbund;
    struct {
      kvar::argument argument;  // the selector
      kvar::case_liste* umstimmungs_case_liste;
    } umstimmung_umstimmungs_case;
    struct {
      kvar::midiliste* out_liste;
    } umstimmung_midi_out;
  } u;
  umstimmung* next;
};

// One key of a harmony. (A C++ record cannot carry a field of its own name,
// so the record of a key is `harmonie_taste` and its key number `taste`.)
struct harmonie_taste {
  int taste;
  char stern;  // '+' plain key, '*' starred key
  harmonie_taste* next;
};

struct harmonie {
  const char* name;
  int zeile;  // the line of the declaration, 0 when not known
  kvar::harmonie_taste* tastenliste;
  int bezugstaste;  // -1 when absent
  harmonie* next;
};

struct ausloeser {
  kvar::ausloeser_typ ausloeser_typ;
  union {
    // ausloeser_harmonie and ausloeser_harmonie_form; -1 for an absent key,
    // `vortaste` -2 marks a trigger that can never fire (set by the check)
    struct {
      int vortaste;
      const char* name;
      int nachtaste;
    } ausloeser_harmonie;
    struct {
      const char* taste;  // exactly one character
    } ausloeser_taste;
    struct {
      kvar::midiliste* midi_code;
    } ausloeser_midi_in;
  } u;
};

struct anweisung {
  kvar::ausloeser* ausloeser;
  kvar::aktions_liste* aktion;
  anweisung* next;
};

struct logik {
  const char* name;
  int zeile;  // the line of the declaration, 0 when not known
  kvar::ausloeser* ausloeser;
  const char* einstimmungs_name;  // none without initial tuning
  kvar::anweisung* anweisungsliste;
  logik* next;
};

struct instrument {
  int midi_in;
  int midi_von;
  int midi_bis;
  int midi_umleit;  // 0 for no redirection
  instrument* next;
};

// List heads: the compiled program. Emptied by the compile sequence before the
// parse, filled by the builders, rewritten in place by the evaluation and the
// check, read by the table generator.
extern intervall* list_of_intervalle;
extern ton* list_of_toene;
extern tonsystem* list_of_tonsysteme;
extern umstimmung* list_of_umstimmungen;
extern harmonie* list_of_harmonien;
extern logik* list_of_logiken;
extern instrument* list_of_instrumente;
extern instrument* list_of_config_instrumente;  // nothing fills it

// Builder variables: the parts of the declaration being read. Each init_...
// resets one of them; the parse actions fill them; the declaration builders
// take them over.
extern komplex_intervall* the_komplex_liste;
extern ton* ton_liste;
extern parameter_liste* list_of_names;
extern argument_liste* list_of_argumente;
extern midiliste* list_of_integers;
extern aktions_liste* list_of_aktionen;
extern umstimmung* tmp_umstimmung;
extern ton* tmp_tonliste;
extern case_liste* tmp_umstimmungs_case_liste;
extern harmonie_taste* tmp_tastenliste;
extern int tmp_vor_taste;
extern const char* tmp_name;
extern int tmp_nach_taste;
extern ausloeser* tmp_ausloeser;
extern anweisung* tmp_anweisungsliste;

// The shared nameless tone that get_ton returns for an absent name; created by
// allgemeine_initialisierungen at the start of the consistency check.
extern ton* ton_ohne_namen;

// Sets every list head and builder variable to none (the compile sequence
// calls it before the parse, so nothing of a previous compile stays reachable).
void loesche_deklarationen();
void allgemeine_initialisierungen();

// Resetting the builder variables.
void init_komplex_ton_list();
void init_ton_liste();
void init_parameter_liste();
void init_argument_liste();
void init_integersequenz();
void init_aktions_liste();
void init_umstimm_expression_list();
void init_umstimmungs_case_liste();
void init_tastenliste();
void init_ausloeser();
void init_anweisungs_liste();

komplex_intervall* get_last_komplex_intervall();
parameter_liste* get_last_parameter_liste();
argument_liste* get_last_argument_liste();
midiliste* get_last_integersequenz();
aktions_liste* get_last_aktions_liste();
ausloeser* get_last_ausloeser();
anweisung* get_last_anweisungs_liste();

// Appending to the builder lists.
void get_new_faktor_anteil(double f, const char* name);
void get_new_ton_in_tonsystem(const char* name);  // nullptr: empty position
void get_new_name_in_parameterlist(const char* name);
void get_new_number_in_argument_list(double parameter_zahl);
void get_new_name_in_argument_list(const char* parameter_name);
void get_new_integer_in_integersequenz(int wert);
void get_new_aktion_aufruf_element(const char* name);
void get_new_aktion_midi_out_element();
void get_new_umstimm_expression(const char* bezugston);  // nullptr: empty position
void get_new_umstimm_expression_positive(const char* bezugston);
void get_new_umstimm_expression_negative(const char* bezugston);
void get_umstimmungs_case_zahl_element(int konstante);
void get_umstimmungs_case_default_element();
void get_new_taste(int taste, char stern);
void get_new_anweisung();

// Declarations.
// `zeile` is the line the declaration's name was read on (0: not known, as
// for the defaults the compiler adds); messages about it name that line.
void get_new_intervall(const char* name, double wert, int zeile = 0);
void get_new_intervall_komplex(const char* name, int zeile = 0);
void get_new_ton_absolut(const char* name, double wert, int zeile = 0);
void get_new_ton_komplex_positive(const char* name, const char* bezugston, int zeile = 0);
void get_new_ton_komplex_negative(const char* name, const char* bezugston, int zeile = 0);
void get_new_tonsystem(const char* name, int taste, int zeile = 0);
// A tone system from the Scala scale scl (mapped by kbm, or none).
void get_new_scala_tonsystem(const char* name, const char* scl, const char* kbm, int zeile = 0);
void get_new_tonsystem_negative(const char* name, int taste, int zeile = 0);
void get_new_harmonie(const char* name, int bezugstaste, int zeile = 0);
// einstimmung may be nullptr
void get_new_logik(const char* name, const char* einstimmung, int zeile = 0);
void vervollstaendige_logik(const char* name);  // the logic get_new_logik made
void get_instrument_dekl(int midi_in, int midi_von, int midi_bis, int midi_umleit,
                         instrument*& list_to_insert);

// Retunings, built in tmp_umstimmung and appended by get_new_umstimmung.
void init_umstimmung(const char* name, int zeile = 0);
void eintrage_parameterliste_in_umstimmung();
void get_new_umstimmung();
void get_umstimmung_taste_abs(argument_typ argument, int zahl_wert, const char* parameter);
void get_umstimmung_taste_rel(argument_typ argument, int zahl_wert, const char* parameter,
                              char vorzeichen);
void get_umstimmung_breite_abs(argument_typ argument, int zahl_wert, const char* parameter);
void get_umstimmung_breite_rel(argument_typ argument, int zahl_wert, const char* parameter,
                               char vorzeichen);
void get_umstimmung_tonhoehe_veraendert();
void get_umstimmung_wiederholung_abs();
void get_umstimmung_wiederholung_abs_negative();
void get_umstimmung_wiederholung_rel_positive();
void get_umstimmung_wiederholung_rel_negative();
void get_umstimmung_umstimmungs_bund();
void get_umstimmung_umstimm_case_zahl(int selector);
void get_umstimmung_umstimm_case_parameter(const char* selector);
void get_umstimmung_midi_out();

// Triggers; each stores a new trigger in tmp_ausloeser.
void get_harmoniebezeichner(int vor_taste, const char* name, int nach_taste);
void get_ausloeser_harmonie();
void get_ausloeser_harmonie_form();
void get_ausloeser_taste(const char* name);
void get_ausloeser_midi_in();
void get_ausloeser_default();

// Lookups: the first record of the list with that name, or nullptr.
intervall* get_intervall(const char* name, intervall* liste);
ton* get_ton(const char* name, ton* liste);  // nullptr name: ton_ohne_namen
tonsystem* parser_get_tonsystem(const char* name, tonsystem* liste);
umstimmung* get_umstimmung(const char* name, umstimmung* liste);
harmonie* get_harmonie(const char* name, harmonie* liste);
logik* get_logik(const char* name, logik* liste);
int get_logik_nummer(const char* name, logik* liste);  // unknown name: error 0
// aktueller_index plus the position of such_name from knoten on, or -1.
int parameter_nummer(int aktueller_index, const char* such_name, parameter_liste* knoten);

int intervall_list_laenge(intervall* liste);
int ton_list_laenge(ton* liste);
int tonsystem_list_laenge(tonsystem* liste);
int umstimmungs_list_laenge(umstimmung* liste);
int logik_list_laenge(logik* liste);
int midi_list_laenge(midiliste* liste);
int parameter_list_laenge(parameter_liste* liste);
int argument_list_laenge(argument_liste* liste);

// Further counts used by the table generator and the checks.
int harmonie_list_laenge(harmonie* liste);
int instrument_list_laenge(instrument* liste);

}  // namespace kvar
