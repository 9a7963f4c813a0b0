#!/usr/bin/perl
# Measures the tunings of the library (examples/library/) with the real kvar
# and checks them: each one's starting pitches against its cent table, the
# fixed ones' pitches against their tables in every note of the scores, and
# the drift of every tuning at every c major chord and every triad.
#
#   library_drift.pl [--update] <kvar binary> <source folder>
#
# Each tuning is run, started by its key, over three scores: the twelve keys
# c0 to b0 one after another (a single note is no chord, so every tuning
# plays the tone system it starts with); examples/library/progression.gmn,
# I vi ii V I in c three times with the common tones held; and the
# four-voice Fugue in C major, BWV 846, of the score corpus (tests/corpus/gmn,
# which has no chorale). All are read
# with /guido. The equal divisions are also run with their key s (every key
# one step) over the keys c0 to c2.
#
# What is measured comes from the written scores, which give every note's
# pitch to a millionth of a semitone (0.0001 cent): the checker reads the
# score and the written result into notes with their start and end in whole
# notes, voice by voice (sequences, and the chords inside them), and takes
# the key of each note from the score and its pitch from the piece of the
# result that sounds in the same voice at the same time (a note re-pitched
# while it sounds is written as tied pieces). At every instant at which a
# note starts or ends it looks at the notes sounding:
#
# - a note's deviation is its pitch less that of its key in equal
#   temperament, in cents; with a table, the deviation the table gives the
#   key (its cents above c less 100 per key above c, repeated every octave;
#   for the key s, n steps above c0) is compared with it;
# - where the notes sounding are exactly c, e and g (in any octaves and
#   doublings), the drift is the deviation of c there less its deviation at
#   the first such instant; where they are exactly a major or minor triad,
#   the triad's drift is the deviation of its root less that at the
#   triad's first instant.
#
# A tuning fails when a deviation differs from its table, or a drift from 0,
# by more than 0.001 cent. examples/adaptive.klg (key a), whose anchor
# follows the chords, is measured too, for comparison, and not checked.
#
# The figures go into two blocks of the guide (docs/klangor.md), the fenced
# blocks "text library-tables" and "text library-drift", which must show
# exactly what the run measured; --update writes them there instead (read
# the change before committing it). Each program must also hold the cent
# table it is checked against, as a line of its twelve figures. Exit code 0
# when everything holds, 1 otherwise.
use strict;
use warnings;
use File::Temp qw(tempdir);
use Cwd qw(abs_path);

$| = 1;
my $update = 0;
if (@ARGV && $ARGV[0] eq '--update') { $update = 1; shift @ARGV; }
die "usage: library_drift.pl [--update] <kvar binary> <source folder>\n" unless @ARGV == 2;
my $kvar = abs_path($ARGV[0]);
die "library_drift: no kvar binary at $ARGV[0]\n" unless defined $kvar && -x $kvar;
my $source = abs_path($ARGV[1]);
my $library = "$source/examples/library";
my $guide = "$source/docs/klangor.md";
my $fugue = "$source/tests/corpus/gmn/guidolib_gmn-examples_complex_files_846_2f.gmn";
my $limit = 0.001;    # cents

# The tunings: program, key, the cent table of the keys c0 to b0 (cents
# above c; the table of the tone system the tuning starts with), whether
# every note keeps its table pitch, and for the equal divisions the number
# of steps that the key s puts one on each key.
my @tunings = (
  { name => 'five_limit', key => 't', fixed => 0,
    table => [qw(0.000 111.731 203.910 315.641 386.314 498.045 590.224 701.955 813.686 884.359 996.090 1088.269)] },
  { name => 'seven_limit', key => 't', fixed => 0, sevenths => 1,
    table => [qw(0.000 111.731 203.910 315.641 386.314 498.045 590.224 701.955 813.686 884.359 996.090 1088.269)] },
  { name => 'quarter_comma', key => 't', fixed => 1,
    table => [qw(0.000 76.049 193.157 310.265 386.314 503.422 579.471 696.578 772.627 889.735 1006.843 1082.892)] },
  { name => 'sixth_comma', key => 't', fixed => 1,
    table => [qw(0.000 88.594 196.741 304.888 393.482 501.629 590.224 698.371 786.965 895.112 1003.259 1091.853)] },
  { name => 'werckmeister3', key => 't', fixed => 1,
    table => [qw(0.000 90.225 192.180 294.135 390.225 498.045 588.270 696.090 792.180 888.270 996.090 1092.180)] },
  { name => 'kirnberger3', key => 't', fixed => 1,
    table => [qw(0.000 90.225 193.157 294.135 386.314 498.045 590.224 696.578 792.180 889.735 996.090 1088.269)] },
  { name => 'vallotti', key => 't', fixed => 1,
    table => [qw(0.000 94.135 196.090 298.045 392.180 501.955 592.180 698.045 796.090 894.135 1000.000 1090.225)] },
  { name => 'edo19', key => 't', fixed => 1, steps => 19,
    table => [qw(0.000 63.158 189.474 315.789 378.947 505.263 568.421 694.737 757.895 884.211 1010.526 1073.684)] },
  { name => 'edo31', key => 't', fixed => 1, steps => 31,
    table => [qw(0.000 77.419 193.548 309.677 387.097 503.226 580.645 696.774 774.194 890.323 1006.452 1083.871)] },
  { name => 'edo53', key => 't', fixed => 1, steps => 53,
    table => [qw(0.000 113.208 203.774 294.340 407.547 498.113 611.321 701.887 815.094 905.660 996.226 1109.434)] },
);
my $comparison = { name => 'adaptive', key => 'a', program => "$source/examples/adaptive.klg" };

# ---------------------------------------------------------------------------
# Times are fractions of a whole note: [numerator, denominator], reduced.

sub gcd { my ($a, $b) = (abs $_[0], abs $_[1]); ($a, $b) = ($b, $a % $b) while $b; return $a; }
sub fraction {
  my ($n, $d) = @_;
  die "library_drift: a duration with denominator 0\n" unless $d;
  ($n, $d) = (-$n, -$d) if $d < 0;
  my $g = gcd($n, $d) || 1;
  return [$n / $g, $d / $g];
}
sub plus { my ($x, $y) = @_; return fraction($x->[0] * $y->[1] + $y->[0] * $x->[1], $x->[1] * $y->[1]); }
sub product { my ($x, $y) = @_; return fraction($x->[0] * $y->[0], $x->[1] * $y->[1]); }
sub compare { my ($x, $y) = @_; return $x->[0] * $y->[1] <=> $y->[0] * $x->[1]; }
sub later { my ($x, $y) = @_; return compare($x, $y) >= 0 ? $x : $y; }
sub as_text { my ($x) = @_; return $x->[1] == 1 ? "$x->[0]" : "$x->[0]/$x->[1]"; }

# ---------------------------------------------------------------------------
# A GUIDO score, read as kvar reads it with /guido, into its notes: a list
# of { voice, on, off, key, alter } (key undefined for a rest; alter in
# semitones, from the innermost \alter range around the note). A voice is a
# sequence of the top segment, "v<n>", and a part of a chord in it,
# "v<n>.<part>". Each sequence starts from octave 1 and a quarter; octave,
# duration and dots carry over from note to note in the order written.

my %pitch_class = (c => 0, d => 2, e => 4, f => 5, g => 7, a => 9, b => 11, h => 11,
                   cis => 1, dis => 3, fis => 6, gis => 8, ais => 10,
                   do => 0, re => 2, mi => 4, fa => 5, sol => 7, la => 9, si => 11, ti => 11);

sub read_notes {
  my ($text, $what) = @_;
  my @notes;
  my @frames;       # sequences, chords and ranges open at this point
  my $voices = 0;
  my $fail = sub {
    my ($why) = @_;
    my $line = 1 + (() = substr($text, 0, pos($text) // 0) =~ /\n/g);
    die "library_drift: $what, line $line: $why\n";
  };
  # The innermost sequence or chord, where the next note goes.
  my $timeline = sub {
    for (my $i = $#frames; $i >= 0; $i--) { return $frames[$i] if $frames[$i]{kind} ne 'range'; }
    return undef;
  };
  my $sequence = sub {
    for (my $i = $#frames; $i >= 0; $i--) { return $frames[$i] if $frames[$i]{kind} eq 'sequence'; }
    return undef;
  };
  pos($text) = 0;
  while (1) {
    $text =~ /\G\s+/gc;
    last if pos($text) >= length $text;
    if ($text =~ /\G%[^\n]*/gc) { next; }
    if ($text =~ /\G\(\*/gc) { $text =~ /\G.*?\*\)/gcs or $fail->('a comment that does not end'); next; }
    if ($text =~ /\G\\(\w+)(?::\d+)?/gc) {
      my $name = $1;
      my $parameters = '';
      if ($text =~ /\G\s*</gc) {
        $text =~ /\G((?:"(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'|[^>"'])*)>/gcs or $fail->("tag \\$name: parameters that do not end");
        $parameters = $1;
      }
      if ($text =~ /\G\s*\((?!\*)/gc) {
        my $alter;
        if ($name eq 'alter') {
          $parameters =~ /^\s*(-?\d+(?:\.\d*)?)\s*$/ or $fail->("\\alter<$parameters>: a number is expected");
          $alter = $1;
        }
        push @frames, { kind => 'range', alter => $alter };
      }
      next;
    }
    if ($text =~ /\G\)/gc) {
      @frames && $frames[-1]{kind} eq 'range' or $fail->('a ")" that closes nothing');
      pop @frames;
      next;
    }
    if ($text =~ /\G\[/gc) {
      !@frames || $frames[-1]{kind} eq 'segment' or $fail->('a sequence inside a sequence is not read here');
      push @frames, { kind => 'sequence', voice => 'v' . $voices++, time => [0, 1],
                      octave => 1, base => [1, 4], dots => 0 };
      next;
    }
    if ($text =~ /\G\]/gc) {
      @frames && $frames[-1]{kind} eq 'sequence' or $fail->('a "]" that closes no sequence');
      pop @frames;
      next;
    }
    if ($text =~ /\G\{/gc) {
      if (!@frames) { push @frames, { kind => 'segment' }; next; }
      my $outer = $timeline->() or $fail->('a chord outside a sequence');
      $outer->{kind} eq 'sequence' or $fail->('a chord inside a chord');
      push @frames, { kind => 'chord', voice => $outer->{voice}, part => 0, start => $outer->{time},
                      time => $outer->{time}, end => $outer->{time} };
      next;
    }
    if ($text =~ /\G\}/gc) {
      @frames or $fail->('a "}" that closes nothing');
      my $frame = pop @frames;
      if ($frame->{kind} eq 'chord') {
        my $outer = $timeline->();
        $outer->{time} = later($frame->{end}, $frame->{time});
      } elsif ($frame->{kind} ne 'segment') {
        $fail->('a "}" inside a range or sequence');
      }
      next;
    }
    if ($text =~ /\G,/gc) {
      if (@frames && $frames[-1]{kind} eq 'chord') {
        my $chord = $frames[-1];
        $chord->{end} = later($chord->{end}, $chord->{time});
        $chord->{part}++;
        $chord->{time} = $chord->{start};
      }
      next;
    }
    if ($text =~ /\G\|/gc) { next; }
    if ($text =~ /\G(empty|cis|dis|fis|gis|ais|sol|do|re|mi|fa|la|si|ti|[a-h_])([#&]*)(-?\d+)?(?:\s*(\*\d+\/\d+|\*\d+|\/\d+))?(\.*)/gc) {
      my ($name, $accidentals, $octave, $duration, $dots) = ($1, $2, $3, $4, length $5);
      my $line = $timeline->() or $fail->("a note outside a sequence");
      my $state = $sequence->();
      $state->{octave} = $octave if defined $octave;
      if (defined $duration) {
        my ($n, $d) = $duration =~ /^\*(\d+)\/(\d+)$/ ? ($1, $2)
                    : $duration =~ /^\*(\d+)$/ ? ($1, 1) : (1, substr($duration, 1));
        $state->{base} = fraction($n, $d);
        $state->{dots} = $dots;
      } elsif ($dots) {
        $state->{dots} = $dots;
      }
      # d dots make a duration 2 - 1/2^d times as long.
      my $length = product($state->{base}, fraction(2 ** ($state->{dots} + 1) - 1, 2 ** $state->{dots}));
      my $key;
      if (exists $pitch_class{$name}) {
        $key = 60 + 12 * $state->{octave} + $pitch_class{$name}
             + ($accidentals =~ tr/#//) - ($accidentals =~ tr/&//);
      }
      my ($alter) = map { $_->{alter} } grep { $_->{kind} eq 'range' && defined $_->{alter} } reverse @frames;
      my $on = $line->{time};
      my $off = plus($on, $length);
      push @notes, { voice => $line->{kind} eq 'chord' ? "$line->{voice}.$line->{part}" : $line->{voice},
                     on => $on, off => $off, key => $key, alter => $alter // 0 };
      $line->{time} = $off;
      next;
    }
    $fail->('cannot read "' . substr($text, pos($text), 20) . '"');
  }
  !@frames or die "library_drift: $what: the score ends inside a $frames[-1]{kind}\n";
  return \@notes;
}

# ---------------------------------------------------------------------------
# Running kvar: the program and the score in a fresh folder, the keys on the
# command line, /guido; returns the score and the written result as notes.

my $work = tempdir('kvar_library_XXXXXX', TMPDIR => 1, CLEANUP => 1);
my $runs = 0;

sub slurp {
  my ($path) = @_;
  open(my $in, '<:raw', $path) or die "library_drift: cannot read $path: $!\n";
  local $/;
  my $text = <$in>;
  return $text // '';
}

sub spew {
  my ($path, $text) = @_;
  open(my $out, '>:raw', $path) or die "library_drift: cannot write $path: $!\n";
  print $out $text or die "library_drift: cannot write $path: $!\n";
  close $out or die "library_drift: cannot write $path: $!\n";
}

sub convert {
  my ($program, $score_text, $keys) = @_;
  $runs++;
  my $folder = "$work/run$runs";
  mkdir $folder or die "library_drift: cannot make $folder: $!\n";
  spew("$folder/tuning.klg", slurp($program));
  spew("$folder/score.gmn", $score_text);
  my $pid = fork();
  die "library_drift: cannot fork: $!\n" unless defined $pid;
  if ($pid == 0) {
    chdir $folder or exit 127;
    $ENV{LC_ALL} = 'C';
    open(STDOUT, '>', "$folder/messages") or exit 127;
    open(STDERR, '>&', \*STDOUT) or exit 127;
    exec { $kvar } $kvar, 'tuning', 'score', $keys, '/guido';
    exit 127;
  }
  waitpid($pid, 0);
  my $base = $program =~ s{.*/}{}r;
  if ($? != 0) {
    die "library_drift: kvar $base score $keys /guido ended with exit code " . ($? >> 8) . ":\n"
      . slurp("$folder/messages");
  }
  return (read_notes($score_text, "the score for $base"),
          read_notes(slurp("$folder/score.gmm"), "the result of $base"), "$base with $keys, run $runs");
}

# ---------------------------------------------------------------------------
# Measuring: the notes of the score with their pitches from the result.

# Deviation (cents) of a key from equal temperament by a tuning's table:
# the table's cents above c, per octave, or n steps above c0 for the key s.
sub table_deviation {
  my ($table, $steps, $key) = @_;
  return ($key - 60) * 1200 / $steps - 100 * ($key - 60) if defined $steps;
  my $class = $key % 12;
  return $table->[$class] - 100 * $class;
}

# For each instant at which a note starts or ends: the notes of the score
# sounding then, each with its deviation in cents, from the piece of the
# result that sounds in its voice at that instant.
sub sounding {
  my ($score, $result, $label) = @_;
  my %pieces;
  for my $p (@$result) { push @{$pieces{$p->{voice}}}, $p if defined $p->{key}; }
  my %instants;
  for my $n (@$score, @$result) { $instants{as_text($n->{on})} = $n->{on}; $instants{as_text($n->{off})} = $n->{off}; }
  my @moments;
  for my $t (sort { compare($a, $b) } values %instants) {
    my @playing;
    for my $n (@$score) {
      next unless defined $n->{key} && compare($n->{on}, $t) <= 0 && compare($t, $n->{off}) < 0;
      my ($piece) = grep { compare($_->{on}, $t) <= 0 && compare($t, $_->{off}) < 0 } @{$pieces{$n->{voice}} // []};
      die "library_drift: $label: the result has no note in voice $n->{voice} at " . as_text($t)
        . " where the score plays key $n->{key}\n" unless $piece;
      # A note and the first of its pieces start together.
      die "library_drift: $label: voice $n->{voice}: the score starts key $n->{key} at " . as_text($t)
        . ", the result no note there; the voices of score and result do not match\n"
        if compare($n->{on}, $t) == 0 && compare($piece->{on}, $t) != 0;
      my $cents = 100 * ($piece->{key} + $piece->{alter}) - 100 * $n->{key};
      push @playing, { key => $n->{key}, cents => $cents };
    }
    push @moments, { time => $t, notes => \@playing } if @playing;
  }
  return \@moments;
}

# The chord the notes form, as [root class, kind]: a major or minor triad,
# or a dominant seventh (root, major third, minor seventh, the fifth or
# not); undef for anything else.
sub chord_of {
  my ($notes) = @_;
  my %classes = map { ($_->{key} % 12) => 1 } @$notes;
  my $count = keys %classes;
  return undef unless $count == 3 || $count == 4;
  for my $root (keys %classes) {
    my $shape = join(' ', sort { $a <=> $b } map { ($_ - $root) % 12 } keys %classes);
    return [$root, 'major'] if $shape eq '0 4 7';
    return [$root, 'minor'] if $shape eq '0 3 7';
    return [$root, 'seventh'] if $shape eq '0 4 10' || $shape eq '0 4 7 10';
  }
  return undef;
}

# The figures of one tuning over one score: how far its notes lie from the
# table (when one is given), the drift of c at each c major chord, and the
# largest drift of a chord's root from its first sounding.
sub measure {
  my ($score, $result, $label, $table, $steps, $sevenths) = @_;
  my %m = (off_table => 0, tonic => [], chords => 0, chord_drift => 0);
  my (%first, $tonic_start);
  for my $moment (@{sounding($score, $result, $label)}) {
    my $notes = $moment->{notes};
    if ($table) {
      for my $n (@$notes) {
        my $off = abs($n->{cents} - table_deviation($table, $steps, $n->{key}));
        $m{off_table} = $off if $off > $m{off_table};
      }
    }
    my $chord = chord_of($notes) or next;
    next if $chord->[1] eq 'seventh' && !$sevenths;
    my ($root) = sort { $a->{key} <=> $b->{key} } grep { $_->{key} % 12 == $chord->[0] } @$notes;
    my $id = "$chord->[0] $chord->[1]";
    $first{$id} //= $root->{cents};
    my $drift = $root->{cents} - $first{$id};
    $m{chords}++;
    $m{chord_drift} = $drift if abs($drift) > abs($m{chord_drift});
    if ($id eq '0 major') {
      $tonic_start //= $root->{cents};
      push @{$m{tonic}}, $root->{cents} - $tonic_start;
    }
  }
  return \%m;
}

sub largest { my $big = 0; for (@_) { $big = $_ if abs($_) > abs($big); } return $big; }
sub cents_text { my $t = sprintf('%.4f', $_[0]); return $t eq '-0.0000' ? '0.0000' : $t; }

# ---------------------------------------------------------------------------
# The runs.

my $keys12 = "[ c0/4 c# d d# e f f# g g# a a# b ]\n";
my $keys25 = "[ c0/4 c# d d# e f f# g g# a a# b c1 c# d d# e f f# g g# a a# b c2 ]\n";
my @scores = (['progression', slurp("$library/progression.gmn")], ['fugue', slurp($fugue)]);
my @failures;
my @table_rows = (sprintf('%-13s', 'tuning') . join('', map { sprintf('%9s', $_) } 'c', 'c#', 'd', 'eb', 'e', 'f',
                                                    'f#', 'g', 'g#', 'a', 'bb', 'b') . '   off the table');
my @drift_rows = (sprintf('%-18s  %-32s    %s', '', 'I vi ii V I, three times', 'Fugue in C major, BWV 846'),
                  sprintf('%-18s%s%s%8s%15s', 'tuning (key)', (sprintf('%10s%15s%9s', 'c major', 'largest drift', 'end')) x 2,
                          'chords', 'largest drift'));

for my $tuning (@tunings, $comparison) {
  my $name = $tuning->{name};
  my $program = $tuning->{program} // "$library/$name.klg";
  my $table = $tuning->{table};
  my $checked = $tuning != $comparison;
  my @per_score = map { measure(convert($program, $_->[1], $tuning->{key}), $tuning->{fixed} ? $table : undef,
                                undef, $tuning->{sevenths}) } @scores;
  for my $i (0 .. $#scores) {
    my $m = $per_score[$i];
    next unless $checked;
    my $what = "$name over $scores[$i][0]";
    push @failures, "$what: no c major chord to measure" unless @{$m->{tonic}};
    my $tonic = largest(@{$m->{tonic}});
    push @failures, "$what: c major drifts by " . cents_text($tonic) . " cents" if abs($tonic) > $limit;
    push @failures, "$what: a chord's root drifts by " . cents_text($m->{chord_drift}) . " cents"
      if abs($m->{chord_drift}) > $limit;
  }
  my $row = sprintf('%-18s', "$name ($tuning->{key})");
  for my $m (@per_score) {
    $row .= sprintf('%10d%15s%9s', scalar @{$m->{tonic}}, cents_text(largest(@{$m->{tonic}})),
                    cents_text(@{$m->{tonic}} ? $m->{tonic}[-1] : 0));
  }
  push @drift_rows, $row . sprintf('%8d%15s', $per_score[1]{chords}, cents_text($per_score[1]{chord_drift}));
  next unless $checked;

  # The table: the keys c0 to b0 one after another for every tuning, and
  # every note of the scores for the fixed ones.
  my $off_table = largest(measure(convert($program, $keys12, $tuning->{key}), $table)->{off_table},
                          $tuning->{fixed} ? map { $_->{off_table} } @per_score : ());
  push @failures, "$name: a note lies " . cents_text($off_table) . " cents from its table" if $off_table > $limit;
  my $line = join(' ', @$table);
  push @failures, "$name.klg does not show its cent table as the line \"$line\""
    unless grep { join(' ', split(' ', $_ =~ tr/"//dr)) eq $line } split(/\n/, slurp($program));
  push @table_rows, sprintf('%-13s', $name) . join('', map { sprintf('%9s', $_) } @$table)
    . sprintf('%9s %s', cents_text($off_table), $tuning->{fixed} ? 'every note' : 'at the start');
  if (defined $tuning->{steps}) {
    my $off = measure(convert($program, $keys25, 's'), [], $tuning->{steps})->{off_table};
    push @failures, "$name (key s): a key lies " . cents_text($off) . " cents from its step" if $off > $limit;
    push @table_rows, sprintf('%-13s%-108s%9s %s', "  key s", sprintf('    key 60 + n: n steps of %.3f cents above c0',
                                                                        1200 / $tuning->{steps}), cents_text($off), 'c0 to c2');
  }
}

my %blocks = (
  'library-tables' => join('', map { "$_\n" } @table_rows),
  'library-drift' => join('', map { "$_\n" } @drift_rows),
);
print $blocks{'library-tables'}, "\n", $blocks{'library-drift'};

# ---------------------------------------------------------------------------
# The guide's blocks.

my @lines = split(/(?<=\n)/, slurp($guide));
my %seen;
my @replacements;
for (my $i = 0; $i < @lines; $i++) {
  next unless $lines[$i] =~ /^```text (library-\w+)\s*$/;
  my $name = $1;
  my $end = $i + 1;
  $end++ while $end < @lines && $lines[$end] !~ /^```\s*$/;
  die "library_drift: $guide:" . ($i + 1) . ": block not closed\n" if $end >= @lines;
  if (!exists $blocks{$name}) { push @failures, "$guide:" . ($i + 1) . ": no figures for a block $name"; next; }
  $seen{$name}++;
  my $body = join('', @lines[$i + 1 .. $end - 1]);
  if ($body ne $blocks{$name}) {
    if ($update) { push @replacements, [$i + 1, $end, $blocks{$name}]; }
    else { push @failures, "$guide:" . ($i + 1) . ": the block $name differs from the figures measured" }
  }
  $i = $end;
}
for my $name (sort keys %blocks) {
  push @failures, "$guide: no block \"text $name\" shows the figures" unless $seen{$name};
}
if ($update && @replacements) {
  for my $r (reverse @replacements) { splice(@lines, $r->[0], $r->[1] - $r->[0], split(/(?<=\n)/, $r->[2])); }
  spew("$guide.update", join('', @lines));
  rename("$guide.update", $guide) or die "library_drift: cannot replace $guide: $!\n";
  print scalar(@replacements) . " block(s) of $guide rewritten\n";
}

print STDERR "FAIL $_\n" for @failures;
print "$runs run(s), " . scalar(@failures) . " failure(s)\n";
exit(@failures ? 1 : 0);
