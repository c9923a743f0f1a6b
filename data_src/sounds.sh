#!/usr/bin/env bash
# Makes the sound effects, the announcer lines and the music loops of the
# default data set with sox and espeak-ng.
#
#   sounds.sh <data folder>
#
# writes <data>/sounds/*.wav and <data>/musics/*.ogg.
set -euo pipefail

data=$1
snd="$data/sounds"
mus="$data/musics"
mkdir -p "$snd" "$mus"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

rate=44100
out() { sox -V1 -n -r $rate -c 1 -b 16 "$@"; }

# ---------------------------------------------------------------- effects
# Menu sounds.
out "$snd/cycle.wav" synth 0.045 square 1320 fade 0 0.045 0.03 gain -14
out "$snd/select.wav" synth 0.06 square 660 fade 0 0.06 0.01 : synth 0.11 square 990 fade 0 0.11 0.08 gain -14
out "$snd/error.wav" synth 0.22 square 110 tremolo 30 60 fade 0 0.22 0.06 gain -12

# Fight sounds: a body blow is a short noise burst over a falling thump.
out "$tmp/hl_a.wav" synth 0.12 pinknoise lowpass 3000 fade 0 0.12 0.1
out "$tmp/hl_b.wav" synth 0.12 sine 220:70 fade 0 0.12 0.08
sox -V1 -m "$tmp/hl_a.wav" "$tmp/hl_b.wav" "$snd/hit_light.wav" gain -n -3
out "$tmp/hh_a.wav" synth 0.3 brownnoise lowpass 1800 overdrive 10 fade 0 0.3 0.25
out "$tmp/hh_b.wav" synth 0.3 sine 150:40 overdrive 6 fade 0 0.3 0.2
sox -V1 -m "$tmp/hh_a.wav" "$tmp/hh_b.wav" "$snd/hit_hard.wav" gain -n -1
out "$tmp/bl_a.wav" synth 0.09 whitenoise highpass 1500 fade 0 0.09 0.08
out "$tmp/bl_b.wav" synth 0.09 square 500:300 fade 0 0.09 0.08 gain -10
sox -V1 -m "$tmp/bl_a.wav" "$tmp/bl_b.wav" "$snd/block.wav" gain -n -4

# Move sounds named by the move files.
out "$snd/swing_light.wav" synth 0.16 pinknoise bandpass 1800 900 fade q 0.04 0.16 0.1 gain -n -8
out "$snd/swing_heavy.wav" synth 0.28 pinknoise bandpass 700 500 fade q 0.08 0.28 0.16 gain -n -5
out "$snd/jump.wav" synth 0.14 sine 260:620 fade 0 0.14 0.1 gain -12
out "$snd/grab.wav" synth 0.12 brownnoise lowpass 500 fade 0 0.12 0.1 gain -n -4
out "$tmp/su_a.wav" synth 0.7 sawtooth 180:1400 fade 0.05 0.7 0.3 gain -16
out "$tmp/su_b.wav" synth 0.7 sawtooth 182:1410 fade 0.05 0.7 0.3 gain -16
sox -V1 -m "$tmp/su_a.wav" "$tmp/su_b.wav" "$snd/super.wav" reverb 40 gain -n -4

# Spoken lines: espeak-ng, lowered, with a little room.
say() {  # say <file stem> <words> [espeak pitch]
  local stem=$1 words=$2 pitch=${3:-30}
  espeak-ng -v en-us+m3 -s 130 -p "$pitch" -w "$tmp/say.wav" "$words"
  sox -V1 "$tmp/say.wav" -r $rate -c 1 -b 16 "$snd/$stem.wav" pitch -250 overdrive 4 reverb 25 gain -n -1
}
say taunt "Come on!" 60
say announcer_fight "Fight!"
say announcer_ko "K. O."
say announcer_timeup "Time up."
say round_final "Final round."
numbers=(zero one two three four five six seven eight nine ten eleven twelve)
for i in $(seq 1 12); do
  say "round_$i" "Round ${numbers[$i]}."
done

# ------------------------------------------------------------------ music
# A track is a few parts played together: each part is one sox chain of
# notes (semitones from A 440, "." a rest, "-" holds the previous note),
# all notes one step long.
part() {  # part <file> <step ms> <wave> <gain dB> <semitone offset> <notes...>
  local file=$1 step=$2 wave=$3 gain=$4 offset=$5
  shift 5
  local args=() n len ms d fade
  local notes=("$@")
  local i=0
  while [ $i -lt ${#notes[@]} ]; do
    n=${notes[$i]}
    len=1
    while [ $((i + len)) -lt ${#notes[@]} ] && [ "${notes[$((i + len))]}" = "-" ]; do len=$((len + 1)); done
    ms=$((step * len))
    seconds d $ms
    seconds fade $((ms * 2 / 5))
    if [ ${#args[@]} -gt 0 ]; then args+=(:); fi
    if [ "$n" = "." ]; then
      args+=(synth "$d" sine 0 gain -100)
    else
      args+=(synth "$d" "$wave" "%$((n + offset))" fade 0.005 "$d" "$fade" gain "$gain")
    fi
    i=$((i + len))
  done
  out "$file" "${args[@]}"
}

# seconds <variable> <milliseconds>: sets the variable to the time as sox reads it.
seconds() { printf -v "$1" '%d.%03d' $(($2 / 1000)) $(($2 % 1000)); }

drums() {  # drums <file> <step ms> <pattern: k kick, s snare, h hat, . rest>
  local file=$1 step args=() c i
  seconds step "$2"
  local pattern=$3
  for ((i = 0; i < ${#pattern}; i++)); do
    c=${pattern:$i:1}
    if [ ${#args[@]} -gt 0 ]; then args+=(:); fi
    case $c in
      k) args+=(synth "$step" sine 130:45 fade 0 "$step" "$step" gain -3) ;;
      s) args+=(synth "$step" whitenoise lowpass 5000 fade 0 "$step" "$step" gain -10) ;;
      h) args+=(synth "$step" whitenoise highpass 7000 fade 0 0.03 0.03 gain -16) ;;
      *) args+=(synth "$step" sine 0 gain -100) ;;
    esac
  done
  out "$file" "${args[@]}"
}

# repeat <count> <words...>: the words count times over.
repeat() { local n=$1; shift; local r=(); for ((j = 0; j < n; j++)); do r+=("$@"); done; echo "${r[@]}"; }

track() {  # track <name> <parts...>: mixes the parts and writes the loop
  local name=$1
  shift
  sox -V1 -m "$@" -r $rate -c 2 "$tmp/mix.wav" gain -n -3
  sox -V1 "$tmp/mix.wav" -C 5 "$mus/$name.ogg"
}

# Leaving Home: calm, for choosing characters.
s=210
# shellcheck disable=SC2046
part "$tmp/lh_bass.wav" $s triangle -8 -24 $(repeat 2 0 - - - 7 - - - 5 - - - 3 - - - 0 - - - 7 - - - 8 - - - 7 - - -)
# shellcheck disable=SC2046
part "$tmp/lh_lead.wav" $s pluck -10 0 $(repeat 2 12 . 15 . 19 - 17 15 14 . 12 . 10 - - . 12 . 15 . 19 - 22 19 20 - 19 - 15 - - .)
# shellcheck disable=SC2046
drums "$tmp/lh_drums.wav" $s "$(repeat 16 "k.h.")"
track "Leaving Home" "$tmp/lh_bass.wav" "$tmp/lh_lead.wav" "$tmp/lh_drums.wav"

# Metalmania: driving minor riff.
s=130
# shellcheck disable=SC2046
part "$tmp/mm_bass.wav" $s square -12 -24 $(repeat 4 0 0 12 0 0 10 0 0 7 0 0 5 0 3 5 7)
# shellcheck disable=SC2046
part "$tmp/mm_lead.wav" $s sawtooth -17 0 $(repeat 2 12 - 15 - 17 - 15 12 19 - 17 - 15 - 12 - 12 - 15 - 17 - 19 22 24 - 22 - 19 - 17 -)
drums "$tmp/mm_drums.wav" $s "$(repeat 16 "k.s.")"
track "Metalmania" "$tmp/mm_bass.wav" "$tmp/mm_lead.wav" "$tmp/mm_drums.wav"

# Rocket Power: bright major, bouncing bass.
s=125
# shellcheck disable=SC2046
part "$tmp/rp_bass.wav" $s square -13 -21 $(repeat 4 0 12 0 12 5 17 5 17 7 19 7 19 5 17 7 19)
# shellcheck disable=SC2046
part "$tmp/rp_lead.wav" $s square -18 3 $(repeat 2 12 . 12 14 16 . 19 . 17 16 14 . 12 - - . 19 . 19 21 23 . 24 . 23 21 19 . 17 - - .)
drums "$tmp/rp_drums.wav" $s "$(repeat 8 "k.hhs.hh")"
track "Rocket Power" "$tmp/rp_bass.wav" "$tmp/rp_lead.wav" "$tmp/rp_drums.wav"

# Exhilarate: match point, fast.
s=110
# shellcheck disable=SC2046
part "$tmp/ex_bass.wav" $s sawtooth -14 -22 $(repeat 4 0 0 0 0 3 3 5 5 7 7 7 7 5 5 3 3)
# shellcheck disable=SC2046
part "$tmp/ex_lead.wav" $s square -18 2 $(repeat 2 12 15 19 24 22 19 15 19 17 20 24 27 24 20 17 20 15 19 22 27 26 22 19 22 24 - 22 - 19 - 15 -)
drums "$tmp/ex_drums.wav" $s "$(repeat 16 "kshs")"
track "Exhilarate" "$tmp/ex_bass.wav" "$tmp/ex_lead.wav" "$tmp/ex_drums.wav"

# Ready Aim Fire: match point, martial.
s=120
# shellcheck disable=SC2046
part "$tmp/ra_bass.wav" $s square -12 -26 $(repeat 4 0 - 0 0 0 - 0 0 3 - 3 3 5 - 7 -)
# shellcheck disable=SC2046
part "$tmp/ra_lead.wav" $s sawtooth -18 0 $(repeat 2 7 - - 7 10 - 12 - 15 - 14 12 10 - 7 - 7 - - 7 10 - 12 - 17 - 15 14 12 - - -)
drums "$tmp/ra_drums.wav" $s "$(repeat 8 "s.ssk.k.")"
track "Ready Aim Fire" "$tmp/ra_bass.wav" "$tmp/ra_lead.wav" "$tmp/ra_drums.wav"
