#!/usr/bin/perl
# Runs every example of a Markdown guide with the real kvar and compares
# what it shows with what the run produces, so that the guide cannot go out
# of date.
#
#   check_guide.pl [--update] <kvar binary> <guide.md>
#
# The guide marks its examples with the info strings of fenced blocks:
#
#   ```klangor file=just.klg      an input file: the block's lines, each with
#   ```gmn file=cadence.gmn       its line feed, are written to that name in
#                                 the example folder (a later block of the
#                                 same name replaces it)
#   ```klangor file=t.klg source=../examples/t.klg
#                                 an input file taken from the repository:
#                                 the file at that path (relative to the
#                                 guide's folder) is written to the name,
#                                 and the block shows an excerpt of it: its
#                                 lines, in runs separated by lines "...",
#                                 must each run stand in the file as
#                                 consecutive lines, the runs in their order
#   ```sh run                     one command, "kvar" and its arguments (words
#   ```sh run status=3            split at blanks, '...' quotes one word); it
#                                 runs in a fresh copy of the example folder
#                                 and must end with the exit code given
#                                 (0 when none is). In front of "kvar" the
#                                 command may set the locale as a shell
#                                 does: LANG=en_US.UTF-8 kvar ... (LANG,
#                                 LC_MESSAGES and LC_ALL only)
#   ```gmm file=cadence.gmm       a file that the run before it must have
#                                 written, byte for byte
#   ```text stdout                the run's messages on standard output
#   ```text stderr                its standard error
#
# Any of the results may carry lines=TEXT: then only the lines of the result
# that contain TEXT are shown and compared. A block of language "gmm" is a
# result; every other block with file= is an input. Blocks without these
# words are prose and not run. --update leaves an excerpt as it is.
#
# The runs set LC_ALL=C, so the messages are the Latin-1 bytes every script
# sees; since the guide is UTF-8, standard output and standard error are
# converted from Latin-1 to UTF-8 before they are compared. A command that
# sets the locale itself runs with those variables alone (none of the three
# is inherited), and its messages are converted only when that locale's
# charset is not UTF-8, the rule by which kvar chooses its encoding.
# Written files are compared as they are.
#
# --update writes what the runs produced into the result blocks of the guide
# instead of comparing (read the changes before committing them). Exit code
# 0 when everything matched (or was updated), 1 otherwise.
use strict;
use warnings;
use File::Temp qw(tempdir);
use File::Copy qw(copy);
use Cwd qw(abs_path);

$| = 1;

my $update = 0;
if (@ARGV && $ARGV[0] eq '--update') { $update = 1; shift @ARGV; }
die "usage: check_guide.pl [--update] <kvar binary> <guide.md>\n" unless @ARGV == 2;
my ($kvar, $guide) = @ARGV;
$kvar = abs_path($kvar);
die "check_guide: no kvar binary at $ARGV[0]\n" unless defined $kvar && -x $kvar;

sub read_bytes {
  my ($path) = @_;
  open(my $in, '<:raw', $path) or return undef;
  local $/;
  my $text = <$in>;
  close $in;
  return defined $text ? $text : '';
}

sub write_bytes {
  my ($path, $text) = @_;
  open(my $out, '>:raw', $path) or die "check_guide: cannot write $path: $!\n";
  print $out $text or die "check_guide: cannot write $path: $!\n";
  close $out or die "check_guide: cannot write $path: $!\n";
}

sub latin1_to_utf8 {
  my ($text) = @_;
  $text =~ s/([\x80-\xff])/my $c = ord $1; chr(0xc0 | ($c >> 6)) . chr(0x80 | ($c & 0x3f))/ge;
  return $text;
}

# The lines of TEXT that contain the word, each with its line feed.
sub only_lines {
  my ($text, $word) = @_;
  my @kept = grep { index($_, $word) >= 0 } split(/(?<=\n)/, $text);
  my $kept = join('', @kept);
  $kept .= "\n" if length($kept) && substr($kept, -1) ne "\n";
  return $kept;
}

sub split_words {
  my ($line) = @_;
  my @words;
  while ($line =~ /\G\s*(?:'([^']*)'|(\S+))/gc) {
    push @words, defined $1 ? $1 : $2;
  }
  return @words;
}

# The first run of EXCERPT's lines (runs are separated by lines "...") that
# does not stand in TEXT as consecutive lines after the runs before it, or
# undef when every run does.
sub excerpt_missing {
  my ($text, $excerpt) = @_;
  my @file = split(/(?<=\n)/, $text);
  my @runs = ([]);
  for my $line (split(/(?<=\n)/, $excerpt)) {
    if ($line =~ /^\s*\.\.\.\s*$/) { push @runs, []; } else { push @{$runs[-1]}, $line; }
  }
  my $from = 0;
  RUN: for my $run (grep { @$_ } @runs) {
    for (my $at = $from; $at + @$run <= @file; $at++) {
      my $i = 0;
      $i++ while $i < @$run && $file[$at + $i] eq $run->[$i];
      if ($i == @$run) { $from = $at + @$run; next RUN; }
    }
    return join('', @$run);
  }
  return undef;
}

my $source = read_bytes($guide);
my $guide_folder = ($guide =~ m{^(.*)/[^/]*$}) ? $1 : '.';
die "check_guide: cannot read $guide\n" unless defined $source;
my @lines = split(/(?<=\n)/, $source);

# Fenced blocks: info string, first and last line index of the body.
my @blocks;
for (my $i = 0; $i < @lines; $i++) {
  next unless $lines[$i] =~ /^```(\S.*)?$/;
  my $info = defined $1 ? $1 : '';
  my $start = $i + 1;
  my $end = $start;
  $end++ while $end < @lines && $lines[$end] !~ /^```\s*$/;
  die "check_guide: $guide:" . ($i + 1) . ": block not closed\n" if $end >= @lines;
  push @blocks, { info => $info, line => $i + 1, start => $start, end => $end };
  $i = $end;
}

my $work = tempdir('kvar_guide_XXXXXX', TMPDIR => 1, CLEANUP => 1);
my $inputs = "$work/inputs";
mkdir $inputs or die "check_guide: cannot make $inputs: $!\n";
my ($runs, $checked, $failures) = (0, 0, 0);
my $last_run;    # results of the latest run: status, stdout, stderr, folder
my @replacements;    # [start, end, new body] for --update

sub fail {
  my ($block, $what) = @_;
  print STDERR "$guide:$block->{line}: $what\n";
  $failures++;
}

sub body_of {
  my ($block) = @_;
  return join('', @lines[$block->{start} .. $block->{end} - 1]);
}

for my $block (@blocks) {
  my @words = split(' ', $block->{info});
  next unless @words;
  my %attr;
  for my $w (@words[1 .. $#words]) { $attr{$1} = $2 if $w =~ /^(\w+)=(.*)$/; }
  my $language = $words[0];
  my $is_run = $language eq 'sh' && grep { $_ eq 'run' } @words;
  my $stream = ($language eq 'text' && grep { $_ eq 'stdout' || $_ eq 'stderr' } @words)
             ? ((grep { $_ eq 'stdout' } @words) ? 'stdout' : 'stderr') : undef;
  my $body = body_of($block);

  if ($is_run) {
    my @commands = grep { /\S/ } split(/\n/, $body);
    if (@commands != 1) { fail($block, "a run block holds exactly one command"); $last_run = undef; next; }
    my @command = split_words($commands[0]);
    my %locale;
    while (@command && $command[0] =~ /^(\w+)=(.*)$/) {
      my ($name, $value) = ($1, $2);
      last unless $name =~ /^(LANG|LC_MESSAGES|LC_ALL)$/;
      $locale{$name} = $value;
      shift @command;
    }
    my ($program, @args) = @command;
    if (!defined $program || $program ne 'kvar') {
      fail($block, "the command must start with kvar (after LANG=, LC_MESSAGES= or LC_ALL=)");
      $last_run = undef; next;
    }
    %locale = (LC_ALL => 'C') unless %locale;
    # The locale kvar goes by: the first of these that is set and not empty.
    my ($effective) = grep { defined && length } map { $locale{$_} } qw(LC_ALL LC_MESSAGES LANG);
    my $utf8 = defined $effective && $effective =~ /\.utf-?8(\@|$)/i;
    $runs++;
    my $folder = "$work/run$runs";
    mkdir $folder or die "check_guide: cannot make $folder: $!\n";
    opendir(my $dir, $inputs) or die;
    for my $name (grep { -f "$inputs/$_" } readdir $dir) { copy("$inputs/$name", "$folder/$name") or die; }
    closedir $dir;
    my $pid = fork();
    die "check_guide: cannot fork: $!\n" unless defined $pid;
    if ($pid == 0) {
      chdir $folder or exit 127;
      delete @ENV{qw(LANG LC_MESSAGES LC_ALL)};
      $ENV{$_} = $locale{$_} for keys %locale;
      open(STDOUT, '>', "$work/stdout") or exit 127;
      open(STDERR, '>', "$work/stderr") or exit 127;
      exec { $kvar } $kvar, @args;
      exit 127;
    }
    waitpid($pid, 0);
    my $status = $? & 127 ? 128 + ($? & 127) : $? >> 8;
    $last_run = { status => $status, folder => $folder,
                  stdout => read_bytes("$work/stdout"), stderr => read_bytes("$work/stderr") };
    if (!$utf8) { $last_run->{$_} = latin1_to_utf8($last_run->{$_}) for qw(stdout stderr); }
    my $want = defined $attr{status} ? $attr{status} : 0;
    if ($status != $want) {
      fail($block, "kvar ended with exit code $status, not $want:\n$last_run->{stdout}$last_run->{stderr}");
    }
    next;
  }

  my $is_result = defined $stream || ($language eq 'gmm' && defined $attr{file});
  if (!$is_result && defined $attr{file}) {
    if ($attr{file} !~ /^[\w.\-]+$/) { fail($block, "file=$attr{file}: a plain file name, please"); next; }
    if (defined $attr{source}) {
      if ($attr{source} =~ m{^/}) { fail($block, "source=$attr{source}: a path relative to the guide, please"); next; }
      my $path = "$guide_folder/$attr{source}";
      my $text = read_bytes($path);
      if (!defined $text) { fail($block, "source=$attr{source}: no file $path"); next; }
      write_bytes("$inputs/$attr{file}", $text);
      my $missing = excerpt_missing($text, $body);
      fail($block, "the block is not an excerpt of $attr{source}; not found there:\n$missing") if defined $missing;
      next;
    }
    write_bytes("$inputs/$attr{file}", $body);
    next;
  }
  next unless $is_result;
  if (!defined $last_run) { fail($block, "a result without a run before it"); next; }
  my $actual;
  if (defined $stream) {
    $actual = $last_run->{$stream};
  } else {
    $actual = read_bytes("$last_run->{folder}/$attr{file}");
    if (!defined $actual) { fail($block, "the run wrote no $attr{file}"); next; }
  }
  $actual = only_lines($actual, $attr{lines}) if defined $attr{lines};
  if (length($actual) && substr($actual, -1) ne "\n") {
    fail($block, "the result does not end with a line feed and cannot be shown as a block");
    next;
  }
  if ($actual =~ /^```/m) { fail($block, "the result holds a line that would close the block"); next; }
  $checked++;
  next if $actual eq $body;
  if ($update) {
    push @replacements, [$block->{start}, $block->{end}, $actual];
  } else {
    my $name = defined $stream ? $stream : $attr{file};
    fail($block, "$name differs from the run; the run gave:\n$actual");
  }
}

if ($update && @replacements) {
  for my $r (reverse @replacements) {
    my ($start, $end, $text) = @$r;
    splice(@lines, $start, $end - $start, split(/(?<=\n)/, $text));
  }
  my $temporary = "$guide.update";
  write_bytes($temporary, join('', @lines));
  rename($temporary, $guide) or die "check_guide: cannot replace $guide: $!\n";
  print scalar(@replacements) . " result(s) of $guide rewritten\n";
}
if ($runs == 0) {
  # A guide whose blocks are no longer recognised must not pass unseen.
  print STDERR "$guide: no kvar command found\n";
  $failures++;
}
print "$runs run(s), $checked result(s) checked, $failures failure(s)\n";
exit($failures ? 1 : 0);
