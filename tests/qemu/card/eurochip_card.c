// SPDX-License-Identifier: GPL-2.0
/* A GPIO chip whose lines are a card in its adapter, for the QEMU test: GPIO0 to GPIO27, the card
 * on GPIO17 (supply), 27 (clock), 22 (reset) and 23 (output). Each call of gpiolib's is a line of
 * debugfs's eurochip_card/ops; a write there empties it and the counts. */
#include <linux/bitmap.h>
#include <linux/debugfs.h>
#include <linux/fs.h>
#include <linux/gpio/driver.h>
#include <linux/module.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/vmalloc.h>

#define LINES 28
#define VCC 17
#define CLK 27
#define RST 22
#define IO 23
#define BITS 128

static char *bits = "";
module_param(bits, charp, 0444);
MODULE_PARM_DESC(bits, "the card's 128 bits, 32 hexadecimal digits, the first bit read the top bit of the first");
static bool card = true;
module_param(card, bool, 0644);
MODULE_PARM_DESC(card, "a card in the adapter (without one its output line floats high); may be changed");
static int clock_pulses;
module_param(clock_pulses, int, 0444);
MODULE_PARM_DESC(clock_pulses, "rising edges at the card's clock contact");
static int bits_presented;
module_param(bits_presented, int, 0444);
MODULE_PARM_DESC(bits_presented, "resets to the first bit and moves to the next");

static DEFINE_SPINLOCK(lock);
static u8 card_bits[BITS];
static bool output[LINES]; /* the line's direction */
static bool level[LINES];  /* an output's level */
static bool seen_supply, seen_clock; /* the card's contacts as it last saw them */
static unsigned int position;

/* The log of gpiolib's calls; once full, one more line says so and the rest is dropped. */
#define LOG_SIZE (256 * 1024)
static char *log;
static size_t log_length;
static bool log_full;

static void say(const char *format, ...) __printf(1, 2);
static void say(const char *format, ...)
{
	va_list arguments;
	int n;

	if (log_full)
		return;
	va_start(arguments, format);
	n = vsnprintf(log + log_length, LOG_SIZE - log_length, format, arguments);
	va_end(arguments);
	if (log_length + n + 16 >= LOG_SIZE) {
		log_length += scnprintf(log + log_length, LOG_SIZE - log_length, "full\n");
		log_full = true;
	} else {
		log_length += n;
	}
}

/* The card sees its contacts' levels now: as eurochip-sim's card (sim/card.cpp). */
static void card_sees(void)
{
	bool supply = level[VCC] && output[VCC], clock = level[CLK] && output[CLK];
	bool reset = level[RST] && output[RST];
	bool rising = !seen_clock && clock, falling = seen_clock && !clock, waking = supply && !seen_supply;

	seen_supply = supply;
	seen_clock = clock;
	if (rising)
		clock_pulses++;
	if (waking)
		position = 0;
	if (!supply)
		return;
	if (rising && reset)
		position = 0;
	else if (falling && !reset)
		position = (position + 1) % BITS;
	else
		return;
	bits_presented++;
}

static int line_value(unsigned int offset)
{
	if (offset == IO)
		return card ? seen_supply && card_bits[position] : 1;
	return output[offset] && level[offset];
}

static int card_get_direction(struct gpio_chip *chip, unsigned int offset)
{
	return output[offset] ? GPIO_LINE_DIRECTION_OUT : GPIO_LINE_DIRECTION_IN;
}

static int card_direction_input(struct gpio_chip *chip, unsigned int offset)
{
	unsigned long flags;

	spin_lock_irqsave(&lock, flags);
	say("in %u\n", offset);
	output[offset] = false;
	card_sees();
	spin_unlock_irqrestore(&lock, flags);
	return 0;
}

static int card_direction_output(struct gpio_chip *chip, unsigned int offset, int value)
{
	unsigned long flags;

	if (offset == IO)
		return -EPERM; /* the card drives it */
	spin_lock_irqsave(&lock, flags);
	say("out %u=%d\n", offset, !!value);
	output[offset] = true;
	level[offset] = value;
	card_sees();
	spin_unlock_irqrestore(&lock, flags);
	return 0;
}

static int card_get_multiple(struct gpio_chip *chip, unsigned long *mask, unsigned long *values)
{
	unsigned long flags;
	unsigned int offset;

	spin_lock_irqsave(&lock, flags);
	say("get");
	for_each_set_bit(offset, mask, LINES) {
		say(" %u", offset);
		__assign_bit(offset, values, line_value(offset));
	}
	say("\n");
	spin_unlock_irqrestore(&lock, flags);
	return 0;
}

static int card_get(struct gpio_chip *chip, unsigned int offset)
{
	unsigned long mask = BIT(offset), values = 0;

	card_get_multiple(chip, &mask, &values);
	return !!(values & mask);
}

/* All lines at once, as the adapter sees them: the card steps once per call. */
static void card_set_multiple(struct gpio_chip *chip, unsigned long *mask, unsigned long *values)
{
	unsigned long flags;
	unsigned int offset;

	spin_lock_irqsave(&lock, flags);
	say("set");
	for_each_set_bit(offset, mask, LINES) {
		say(" %u=%d", offset, test_bit(offset, values));
		level[offset] = test_bit(offset, values);
	}
	say("\n");
	card_sees();
	spin_unlock_irqrestore(&lock, flags);
}

static void card_set(struct gpio_chip *chip, unsigned int offset, int value)
{
	unsigned long mask = BIT(offset), values = value ? mask : 0;

	card_set_multiple(chip, &mask, &values);
}

static const char *const names[LINES] = {
	"GPIO0",  "GPIO1",  "GPIO2",  "GPIO3",  "GPIO4",  "GPIO5",  "GPIO6",  "GPIO7",  "GPIO8",  "GPIO9",
	"GPIO10", "GPIO11", "GPIO12", "GPIO13", "GPIO14", "GPIO15", "GPIO16", "GPIO17", "GPIO18", "GPIO19",
	"GPIO20", "GPIO21", "GPIO22", "GPIO23", "GPIO24", "GPIO25", "GPIO26", "GPIO27",
};

static struct gpio_chip chip = {
	.label = "eurochip-card",
	.owner = THIS_MODULE,
	.base = -1,
	.ngpio = LINES,
	.names = names,
	.get_direction = card_get_direction,
	.direction_input = card_direction_input,
	.direction_output = card_direction_output,
	.get = card_get,
	.get_multiple = card_get_multiple,
	.set = card_set,
	.set_multiple = card_set_multiple,
};

/* ops: the log as it is when opened; a write empties it. */
static int ops_open(struct inode *inode, struct file *file)
{
	unsigned long flags;
	char *copy = vmalloc(LOG_SIZE + 1);
	size_t length;

	if (!copy)
		return -ENOMEM;
	spin_lock_irqsave(&lock, flags);
	length = log_length;
	memcpy(copy, log, length);
	spin_unlock_irqrestore(&lock, flags);
	copy[length] = '\0';
	file->private_data = copy;
	return 0;
}

static ssize_t ops_read(struct file *file, char __user *to, size_t count, loff_t *at)
{
	const char *copy = file->private_data;

	return simple_read_from_buffer(to, count, at, copy, strlen(copy));
}

static ssize_t ops_write(struct file *file, const char __user *from, size_t count, loff_t *at)
{
	unsigned long flags;

	spin_lock_irqsave(&lock, flags);
	log_length = 0;
	log_full = false;
	clock_pulses = 0;
	bits_presented = 0;
	spin_unlock_irqrestore(&lock, flags);
	return count;
}

static int ops_release(struct inode *inode, struct file *file)
{
	vfree(file->private_data);
	return 0;
}

static const struct file_operations ops_file = {
	.owner = THIS_MODULE,
	.open = ops_open,
	.read = ops_read,
	.write = ops_write,
	.release = ops_release,
	.llseek = default_llseek,
};

static struct dentry *folder;

static int __init card_init(void)
{
	int i, error;

	if (card && strlen(bits) != BITS / 4)
		return -EINVAL;
	for (i = 0; card && i < BITS / 4; i++) {
		int digit = hex_to_bin(bits[i]);

		if (digit < 0)
			return -EINVAL;
		card_bits[4 * i] = digit >> 3 & 1;
		card_bits[4 * i + 1] = digit >> 2 & 1;
		card_bits[4 * i + 2] = digit >> 1 & 1;
		card_bits[4 * i + 3] = digit & 1;
	}
	log = vmalloc(LOG_SIZE);
	if (!log)
		return -ENOMEM;
	error = gpiochip_add_data(&chip, NULL);
	if (error) {
		vfree(log);
		return error;
	}
	folder = debugfs_create_dir("eurochip_card", NULL);
	debugfs_create_file("ops", 0600, folder, NULL, &ops_file);
	return 0;
}

static void __exit card_exit(void)
{
	debugfs_remove_recursive(folder);
	gpiochip_remove(&chip);
	vfree(log);
}

module_init(card_init);
module_exit(card_exit);
MODULE_DESCRIPTION("A Eurochip card on GPIO lines, for eurochip's QEMU test");
MODULE_LICENSE("GPL");
