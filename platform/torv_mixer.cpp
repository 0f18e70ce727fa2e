// Software mixer: 8-bit voices summed by quantised level into one fragment of 8-bit output.
//
// Loudness is quantised to 32 levels per side. Each voice side sits in the list of its level,
// so a fragment mix walks from the loudest down and only a budget of sides is heard; the rest
// advance silently. A level change or a restart waits for the sample to cross its midpoint
// (fade at the old level until the top bit of the byte changes), which avoids clicks.
// The mixer has no lock: its callers serialise every call (see torv_audio.cpp).
#include "platform/torv_mixer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Row L holds the signed contribution of every unsigned sample byte at level L.
static int8_t s_level_rows[TORV_MIX_LEVELS][256];
// Level lists: [0] left sides, [1] right sides; a node goes in at the head of its level.
static TorvMixNode *s_level_heads[2][TORV_MIX_LEVELS];
static int s_mixer_ready;

static void mixer_build_tables(void)
{
    for (int level = 0; level < TORV_MIX_LEVELS; level++) {
        int8_t *row = s_level_rows[level];
        row[128] = 0;
        for (int d = 1; d < 128; d++) {
            int v = (d - 1) * level / 32;
            row[128 + d] = (int8_t)v;
            row[128 - d] = (int8_t)-v;
        }
        row[0] = (int8_t) - (127 * level / 32);
    }
    for (int side = 0; side < 2; side++)
        for (int level = 0; level < TORV_MIX_LEVELS; level++)
            s_level_heads[side][level] = nullptr;
    s_mixer_ready = 1;
}

int torv_mixer_level_value(int level, int b)
{
    if (level < 0 || level >= TORV_MIX_LEVELS || b < 0 || b > 255)
        return 0;
    if (!s_mixer_ready)
        mixer_build_tables();
    return s_level_rows[level][b];
}

static TorvMixNode **mixer_head_of(TorvMixNode *node)
{
    int side = node == &node->voice->right ? 1 : 0;
    return &s_level_heads[side][node->level];
}

static void mixer_node_link(TorvMixNode *node)
{
    TorvMixNode **head = mixer_head_of(node);
    node->prev = nullptr;
    node->next = *head;
    if (*head)
        (*head)->prev = node;
    *head = node;
}

static void mixer_node_unlink(TorvMixNode *node)
{
    if (node->prev) {
        node->prev->next = node->next;
    } else {
        TorvMixNode **head = mixer_head_of(node);
        if (*head == node)
            *head = node->next;
    }
    if (node->next)
        node->next->prev = node->prev;
    node->next = nullptr;
    node->prev = nullptr;
}

static void mixer_voice_link(TorvMixVoice *voice)
{
    mixer_node_link(&voice->left);
    if (voice->flags & TORV_MIX_STEREO)
        mixer_node_link(&voice->right);
}

static void mixer_voice_unlink(TorvMixVoice *voice)
{
    mixer_node_unlink(&voice->left);
    if (voice->flags & TORV_MIX_STEREO)
        mixer_node_unlink(&voice->right);
}

static void mixer_node_reset(TorvMixNode *node, TorvMixVoice *voice)
{
    node->voice = voice;
    node->next = nullptr;
    node->prev = nullptr;
    node->last_level = 0;
}

TorvMixVoice *torv_mixer_voice_create(const TorvMixOutput *out, int length, const uint8_t *samples,
                                      int rate)
{
    if (!out || out->rate <= 0 || length <= 0 || !samples || rate < 0)
        return nullptr;
    // 64-bit product: a long sample at a high output rate passes 2^31.
    int64_t new_length = length;
    if (rate != 0)
        new_length = (int64_t)length * out->rate / rate;
    if (new_length <= 0 || new_length > 0x7fffffff - (int64_t)sizeof(TorvSampleBlock))
        return nullptr;
    if (!s_mixer_ready)
        mixer_build_tables();

    TorvSampleBlock *block =
        (TorvSampleBlock *)malloc(sizeof(TorvSampleBlock) + (size_t)new_length);
    if (!block)
        return nullptr;
    TorvMixVoice *voice = (TorvMixVoice *)malloc(sizeof(TorvMixVoice));
    if (!voice) {
        free(block);
        return nullptr;
    }
    block->refs = 1;
    block->length = (int)new_length;
    block->bytes = (uint8_t *)(block + 1);
    if (new_length == length) {
        memcpy(block->bytes, samples, (size_t)length);
    } else {
        // Resample by picking: output byte k is input byte floor(k * length / new length).
        int64_t whole = length / new_length, rem = length % new_length, carry = 0;
        const uint8_t *src = samples;
        for (int64_t k = 0; k < new_length; k++) {
            block->bytes[k] = *src;
            src += whole;
            carry += rem;
            if (carry >= new_length) {
                carry -= new_length;
                src++;
            }
        }
    }

    mixer_node_reset(&voice->left, voice);
    mixer_node_reset(&voice->right, voice);
    voice->left.position = voice->right.position = block->bytes;
    voice->left.fraction = voice->right.fraction = 0;
    voice->left.level = voice->right.level = 0;
    voice->output_rate = out->rate;
    voice->flags = out->stereo ? TORV_MIX_STEREO : 0;
    voice->block = block;
    voice->play_rate = out->rate;
    voice->volume = 0x7fff;
    voice->pan = 0;
    torv_mixer_set_rate(voice, out->rate);
    torv_mixer_set_pan(voice, 0); // also sets the volume and both levels
    torv_mixer_set_loop(voice, 0);
    return voice;
}

TorvMixVoice *torv_mixer_voice_clone(TorvMixVoice *voice)
{
    if (!voice)
        return nullptr;
    TorvMixVoice *copy = (TorvMixVoice *)malloc(sizeof(TorvMixVoice));
    if (!copy)
        return nullptr;
    *copy = *voice;
    mixer_node_reset(&copy->left, copy);
    mixer_node_reset(&copy->right, copy);
    copy->flags &=
        (uint8_t) ~(TORV_MIX_PLAYING | TORV_MIX_RESTART | TORV_MIX_FINISHED | TORV_MIX_ENDED);
    copy->block->refs++;
    return copy;
}

void torv_mixer_voice_free(TorvMixVoice *voice)
{
    if (!voice)
        return;
    if (voice->flags & TORV_MIX_PLAYING)
        mixer_voice_unlink(voice);
    if (--voice->block->refs <= 0)
        free(voice->block);
    free(voice);
}

int torv_mixer_play(TorvMixVoice *voice)
{
    voice->flags |= TORV_MIX_RESTART;
    voice->flags &= (uint8_t)~TORV_MIX_FINISHED;
    if (!(voice->flags & TORV_MIX_PLAYING)) {
        voice->flags |= TORV_MIX_PLAYING;
        mixer_voice_link(voice);
    }
    return 1;
}

int torv_mixer_stop(TorvMixVoice *voice)
{
    voice->flags |= TORV_MIX_FINISHED;
    return 1;
}

int torv_mixer_set_rate(TorvMixVoice *voice, int rate)
{
    // A rate of 0 would divide by zero in the mix and a negative one walk out of the block.
    if (rate <= 0)
        return 0;
    voice->play_rate = rate;
    return 1;
}

int torv_mixer_set_volume(TorvMixVoice *voice, int volume)
{
    int playing = voice->flags & TORV_MIX_PLAYING;
    if (playing)
        mixer_voice_unlink(voice);
    voice->volume = std::clamp(volume, 0, 0x7fff);
    uint32_t v = (uint32_t)voice->volume;
    voice->left.level = (uint8_t)(((uint32_t)(0x7fff - voice->pan) * v) >> 26);
    voice->right.level = (uint8_t)(((uint32_t)(voice->pan + 0x8000) * v) >> 26);
    if (playing)
        mixer_voice_link(voice);
    return 1;
}

int torv_mixer_set_pan(TorvMixVoice *voice, int pan)
{
    voice->pan = (voice->flags & TORV_MIX_STEREO) ? std::clamp(pan, -0x8000, 0x7fff) : -0x8000;
    return torv_mixer_set_volume(voice, voice->volume);
}

int torv_mixer_set_loop(TorvMixVoice *voice, int flag)
{
    voice->flags = (uint8_t)((voice->flags & ~TORV_MIX_LOOP) | (flag & 1));
    return 1;
}

int torv_mixer_get_position(const TorvMixVoice *voice)
{
    if ((voice->flags & TORV_MIX_PLAYING) && !(voice->flags & TORV_MIX_RESTART))
        return (int)(voice->left.position - voice->block->bytes);
    return 0;
}

int torv_mixer_write(TorvMixVoice *voice, int length, const uint8_t *bytes, int offset)
{
    int64_t total = voice->block->length;
    if (length < 0 || (length > 0 && !bytes))
        return 0;
    if (total <= 0 || length == 0)
        return 1;
    int64_t at = offset;
    if (length > total) { // only the last block-length bytes survive
        bytes += length - total;
        at += length - total;
        length = (int)total;
    }
    // Non-negative remainder: a negative offset counts back from the end of the ring.
    int64_t p = ((at % total) + total) % total;
    uint8_t *dst = voice->block->bytes;
    if (p + length > total) {
        size_t first = (size_t)(total - p);
        memcpy(dst + p, bytes, first);
        memcpy(dst, bytes + first, (size_t)length - first);
    } else {
        memcpy(dst + p, bytes, (size_t)length);
    }
    return 1;
}

// Output samples that still read inside the sample from pos: floor(bytes left x out / play).
static int64_t mixer_samples_inside(const uint8_t *pos, const uint8_t *end, int out_rate,
                                    int play_rate)
{
    int64_t left = end - pos - 1;
    if (left <= 0)
        return 0;
    return left * out_rate / play_rate;
}

struct MixerStep {
    uint32_t whole;
    uint32_t fraction;
};

static inline void mixer_advance(const uint8_t *&pos, uint32_t &frac, MixerStep step)
{
    uint32_t before = frac;
    frac += step.fraction;
    pos += step.whole + (frac < before ? 1 : 0);
}

// Adds count samples at one level from pos, stepping through the sample.
static void mixer_run(int32_t *acc, int count, const int8_t *row, const uint8_t *&pos,
                      uint32_t &frac, MixerStep step)
{
    if (step.whole == 1 && step.fraction == 0) {
        for (int s = 0; s < count; s++)
            acc[s] += row[pos[s]];
        pos += count;
        return;
    }
    for (int s = 0; s < count; s++) {
        acc[s] += row[*pos];
        mixer_advance(pos, frac, step);
    }
}

static void mixer_mix_node(TorvMixNode *node, int32_t *acc, int n, int audible)
{
    TorvMixVoice *voice = node->voice;
    const uint8_t *start = voice->block->bytes;
    const uint8_t *end = start + voice->block->length;
    int out_rate = voice->output_rate, play_rate = voice->play_rate;
    int looping = voice->flags & TORV_MIX_LOOP;
    // Only a stop silences the node here: when the other side of the voice reached the end of
    // the sample earlier in this fragment, this side still plays up to the end too.
    int target = (audible && !(voice->flags & TORV_MIX_FINISHED)) ? node->level : 0;
    int ended = 0;
    int last = node->last_level;
    int changed = last != target || (voice->flags & TORV_MIX_RESTART);
    MixerStep step;
    step.whole = (uint32_t)(play_rate / out_rate);
    step.fraction =
        (uint32_t)((uint64_t)(play_rate % out_rate) * (0x80000000u / (uint32_t)out_rate) * 2u);
    const uint8_t *pos = node->position;
    uint32_t frac = node->fraction;
    int i = 0;

    // Fade out at the old level until the sample crosses its midpoint.
    if (last != 0 && changed) {
        int64_t limit = std::min<int64_t>(mixer_samples_inside(pos, end, out_rate, play_rate), n);
        const int8_t *row = s_level_rows[last];
        uint8_t top = *pos & 0x80;
        while (i < limit && (*pos & 0x80) == top) {
            acc[i++] += row[*pos];
            mixer_advance(pos, frac, step);
        }
        if (pos >= end) {
            pos = start;
            frac = 0;
            ended = !looping;
        }
    }
    node->last_level = (uint8_t)target;
    if (voice->flags & TORV_MIX_RESTART) {
        pos = start;
        frac = 0;
    }
    if ((voice->flags & TORV_MIX_FINISHED) || ended || i == n) {
        if (ended)
            voice->flags |= TORV_MIX_ENDED;
        node->position = pos;
        node->fraction = frac;
        return;
    }

    if (target > 0) {
        const int8_t *row = s_level_rows[target];
        while (i < n) {
            int64_t k =
                std::min<int64_t>(mixer_samples_inside(pos, end, out_rate, play_rate), n - i);
            // A looping sample too short for even one output sample at this rate: the rest of
            // the fragment stays silent rather than spinning on the wrap.
            if (k == 0 && pos == start && looping)
                break;
            mixer_run(acc + i, (int)k, row, pos, frac, step);
            i += (int)k;
            if (i < n) { // the sample is used up
                if (!looping) {
                    voice->flags |= TORV_MIX_ENDED;
                    node->position = start;
                    node->fraction = 0;
                    return;
                }
                pos = start; // the fraction carries on
            }
        }
        if (pos >= end)
            pos = start;
    } else {
        // Silent: advance in one step without touching the samples.
        int64_t offset = (pos - start) + (int64_t)(n - i) * play_rate / out_rate;
        int64_t length = end - start;
        frac = 0;
        if (offset >= length) {
            if (looping) {
                offset %= length;
            } else {
                voice->flags |= TORV_MIX_ENDED;
                offset = 0;
            }
        }
        pos = start + offset;
    }
    node->position = pos;
    node->fraction = frac;
}

void torv_mixer_mix_fragment(TorvMixOutput *out)
{
    int n = out->samples;
    if (!s_mixer_ready)
        mixer_build_tables();
    memset(out->left, 0, (size_t)n * sizeof(int32_t));
    if (out->stereo)
        memset(out->right, 0, (size_t)n * sizeof(int32_t));

    // Loudest sides first, left and right alternating within a level, until the budget is spent.
    int budget = out->voice_budget;
    for (int level = TORV_MIX_LEVELS - 1; level >= 0; level--) {
        TorvMixNode *l = s_level_heads[0][level];
        TorvMixNode *r = s_level_heads[1][level];
        while (l || r) {
            if (l) {
                int audible = budget > 0 && level > 0;
                if (audible)
                    budget--;
                mixer_mix_node(l, out->left, n, audible);
                l = l->next;
            }
            if (r) {
                int audible = budget > 0 && level > 0;
                if (audible)
                    budget--;
                mixer_mix_node(r, out->right, n, audible);
                r = r->next;
            }
        }
    }

    // Both sides of a voice go on from the left side's place; finished voices leave the lists.
    for (int level = TORV_MIX_LEVELS - 1; level >= 0; level--) {
        TorvMixNode *node = s_level_heads[0][level];
        while (node) {
            TorvMixNode *next = node->next;
            TorvMixVoice *voice = node->voice;
            voice->flags &= (uint8_t)~TORV_MIX_RESTART;
            voice->right.position = voice->left.position;
            voice->right.fraction = voice->left.fraction;
            if (voice->flags & (TORV_MIX_FINISHED | TORV_MIX_ENDED)) {
                voice->flags &= (uint8_t) ~(TORV_MIX_FINISHED | TORV_MIX_ENDED | TORV_MIX_PLAYING);
                mixer_voice_unlink(voice);
            }
            node = next;
        }
    }

    int channels = out->stereo ? 2 : 1;
    if (out->bits16) {
        int16_t *dst = (int16_t *)(void *)out->output;
        for (int s = 0; s < n; s++) {
            dst[s * channels] = (int16_t)(std::clamp(out->left[s], -127, 127) * 256);
            if (out->stereo)
                dst[s * 2 + 1] = (int16_t)(std::clamp(out->right[s], -127, 127) * 256);
        }
        return;
    }
    uint8_t *dst = out->output;
    for (int s = 0; s < n; s++) {
        dst[s * channels] = (uint8_t)(std::clamp(out->left[s], -128, 127) + 128);
        if (out->stereo)
            dst[s * 2 + 1] = (uint8_t)(std::clamp(out->right[s], -128, 127) + 128);
    }
}
