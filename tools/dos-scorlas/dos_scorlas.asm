; dos_scorlas.asm: a DOS program that stands in for SCORLAS under a real DOS emulator (see README.md).
;
;   nasm -f bin -o dos-scorlas-text.exe dos_scorlas.asm             text through DOS calls (int 21h)
;   nasm -f bin -DVIDEO -o dos-scorlas-video.exe dos_scorlas.asm    text into video memory (B800h),
;                                                                   keys from the BIOS (int 16h)
;
; An MZ executable of one segment (code, data and stack share it), 8086 instructions only.

bits 16
cpu 8086

%define CR 13
%define LF 10

; ---- the MZ header
section header start=0
        db 'MZ'
        dw image_size % 512            ; bytes in the last page
        dw (image_size + 511) / 512    ; pages
        dw 0                           ; relocations
        dw 2                           ; header size in paragraphs
        dw 0x1000                      ; extra paragraphs needed: 64 KiB for buffers and stack
        dw 0xFFFF
        dw 0                           ; SS, relative to the load segment
        dw 0xFFFE                      ; SP
        dw 0                           ; checksum
        dw main                        ; IP
        dw 0                           ; CS, relative to the load segment
        dw 0x1C                        ; relocation table
        dw 0                           ; overlay
        times 32 - ($ - $$) db 0

image_size equ 32 + (code_end - code_start)

section code follows=header vstart=0
code_start:

main:
        mov ax, cs
        mov ds, ax
        mov es, ax
        cld
%ifdef VIDEO
        call clear_screen
%endif
        ; The preferences file: pref.scr, else pref-4.scr. Its first byte chooses how this run goes.
        mov dx, pref3_name
        call read_small_file
        jnc .have_prefs
        mov dx, pref4_name
        call read_small_file
        jc .no_prefs
.have_prefs:
        mov al, [small_buf]
        cmp al, 'F'
        je .no_prefs
        mov [mode], al
        cmp al, '1'
        jb .title
        cmp al, '9'
        ja .title
        sub al, '0'
        mov [pages], al
        jmp .title
.no_prefs:
        mov si, msg_no_prefs
        call put_line
        mov ax, 0x4C01
        int 0x21

.title:
        mov si, msg_title
        call put_line
        mov si, msg_hit_enter
        call put_line
        call read_line

main_menu:
        mov si, msg_main_menu
        call put_text
        call read_line
        cmp word [line_len], 1
        jne .make
        cmp byte [line_buf], 'q'
        jne .make
        mov ax, 0x4C00
        int 0x21
.make:
        mov si, msg_make_menu
        call put_text
        call read_line
        mov si, msg_list_name
        call put_text
        call read_line
        ; The list file, by the name typed.
        mov si, line_buf
        mov di, list_name
        mov cx, [line_len]
        rep movsb
        mov byte [di], 0
        mov dx, list_name
        mov ax, 0x3D00
        int 0x21
        jc .no_list
        mov bx, ax
        mov ah, 0x3F
        mov cx, list_buf_size - 1
        mov dx, list_buf
        int 0x21
        jnc .read_list
        xor ax, ax
.read_list:
        mov si, list_buf
        add si, ax
        mov byte [si], 0
        mov ah, 0x3E
        int 0x21
        mov si, msg_list_shown
        call put_line
        mov si, msg_go_on
        call put_line
        call read_line
        jmp options
.no_list:
        mov si, msg_list_missing
        call put_line
        jmp freeze

options:
        mov si, msg_options
        call put_text
        call read_line
        cmp word [line_len], 1
        jne options
        cmp byte [line_buf], 'g'
        jne options
        cmp byte [mode], 'E'
        jne .not_early
        mov ax, 0x4C03                 ; ends without a word, right after "g"
        int 0x21
.not_early:
        cmp byte [mode], 'S'
        je freeze                      ; stands still, showing nothing new
        mov si, msg_converting
        call put_line

        ; One entry per line of the list file: its first word names the SCORE file.
        mov si, list_buf
next_entry:
        mov al, [si]
        or al, al
        jz job_done
        cmp al, ' '
        ja .word
        inc si
        jmp next_entry
.word:
        mov di, score_name
        mov cx, 63
.copy:
        mov al, [si]
        cmp al, ' '
        jbe .copied
        stosb
        inc si
        loop .copy
.copied:
        mov byte [di], 0
.skip_line:                             ; the rest of the line: the count
        mov al, [si]
        or al, al
        jz .convert
        inc si
        cmp al, LF
        jne .skip_line
.convert:
        push si
        mov dx, score_name
        mov ax, 0x3D00
        int 0x21
        jc not_found
        mov bx, ax
        mov ah, 0x3E
        int 0x21
        mov cl, [pages]
.page:
        push cx
        call write_eps
        pop cx
        dec cl
        jnz .page
        pop si
        jmp next_entry

not_found:
        mov si, msg_file
        call put_text
        mov si, score_name
        call put_text
        mov si, msg_not_found
        call put_line
        jmp freeze

job_done:
        mov si, msg_done
        call put_line
        mov si, msg_print_other
        call put_text
        call read_line
        cmp word [line_len], 1
        jne .leave
        mov al, [line_buf]
        or al, 0x20
        cmp al, 'y'
        jne .leave
        jmp main_menu
.leave:
        mov si, msg_leave
        call put_text
        call read_line
        mov ax, 0x4C00
        int 0x21

; Nothing more happens: keys are read and dropped until the program is ended.
freeze:
        call get_key
        jmp freeze

; ---- the EPS files

; Writes the next TEST0001.EPS ... for score_name and shows its "Output" row.
write_eps:
        inc word [eps_count]
        mov ax, [eps_count]
        mov di, eps_name + 7
        mov cx, 4
        mov bx, 10
.digit:
        xor dx, dx
        div bx
        add dl, '0'
        mov [di], dl
        dec di
        loop .digit
        mov dx, eps_name
        mov ah, 0x3C
        xor cx, cx
        int 0x21
        jc .failed
        mov bx, ax
        mov dx, eps_head
        mov cx, eps_head_end - eps_head
        call write_all
        mov si, score_name
        call string_length
        mov dx, score_name
        call write_all
        mov dx, eps_body
        mov cx, eps_body_end - eps_body
        call write_all
        mov ah, 0x3E
        int 0x21
        mov si, msg_output
        call put_text
        mov si, eps_name
        call put_text
        mov si, msg_from
        call put_text
        mov si, score_name
        call put_line
        ret
.failed:
        mov si, msg_cannot_write
        call put_text
        mov si, eps_name
        call put_line
        jmp freeze

; Writes CX bytes at DX to the file BX.
write_all:
        mov ah, 0x40
        int 0x21
        ret

; CX = the length of the NUL-ended text at SI.
string_length:
        xor cx, cx
.next:
        cmp byte [si], 0
        je .done
        inc si
        inc cx
        jmp .next
.done:
        ret

; Reads up to 64 bytes of the file named at DX into small_buf; carry set when it cannot be opened.
read_small_file:
        mov byte [small_buf], 0
        mov ax, 0x3D00
        int 0x21
        jc .done
        mov bx, ax
        mov ah, 0x3F
        mov cx, 64
        mov dx, small_buf
        int 0x21
        mov ah, 0x3E
        int 0x21
        clc
.done:
        ret

; ---- keys and lines

; One line into line_buf (line_len its length), echoed. A line ends at CR or LF; an LF straight after a
; CR belongs to the same Enter. Backspace takes back the last character.
read_line:
        mov word [line_len], 0
.key:
        call get_key
        cmp al, LF
        jne .not_lf
        cmp byte [last_cr], 1
        mov byte [last_cr], 0
        je .key
        jmp .done
.not_lf:
        mov byte [last_cr], 0
        cmp al, CR
        jne .not_cr
        mov byte [last_cr], 1
        jmp .done
.not_cr:
        cmp al, 8
        je .back
        cmp al, 127
        je .back
        cmp al, ' '
        jb .key
        mov bx, [line_len]
        cmp bx, line_buf_size
        jae .key
        mov [line_buf + bx], al
        inc word [line_len]
        call put_char
        jmp .key
.back:
        cmp word [line_len], 0
        je .key
        dec word [line_len]
        mov al, 8
        call put_char
        mov al, ' '
        call put_char
        mov al, 8
        call put_char
        jmp .key
.done:
        call new_line
        ret

; AL = the next key.
get_key:
%ifdef VIDEO
        xor ah, ah
        int 0x16
%else
        mov ah, 0x07
        int 0x21
%endif
        ret

; ---- the screen

; The NUL-ended text at SI, then a new line.
put_line:
        call put_text
new_line:
        mov al, CR
        call put_char
        mov al, LF
        jmp put_char

; The NUL-ended text at SI.
put_text:
        lodsb
        or al, al
        jz .done
        push si
        call put_char
        pop si
        jmp put_text
.done:
        ret

%ifdef VIDEO
; AL onto the screen at the cursor, as a teletype does, straight into video memory.
put_char:
        push es
        push bx
        push cx
        push di
        mov bx, 0xB800
        mov es, bx
        cmp al, CR
        jne .not_cr
        mov byte [cursor_col], 0
        jmp .done
.not_cr:
        cmp al, LF
        jne .not_lf
        call .line_feed
        jmp .done
.not_lf:
        cmp al, 8
        jne .glyph
        cmp byte [cursor_col], 0
        je .done
        dec byte [cursor_col]
        jmp .done
.glyph:
        push ax
        call .cell
        pop ax
        mov ah, 0x07
        stosw
        inc byte [cursor_col]
        cmp byte [cursor_col], 80
        jb .done
        mov byte [cursor_col], 0
        call .line_feed
.done:
        pop di
        pop cx
        pop bx
        pop es
        ret
; DI = the cell under the cursor.
.cell:
        mov al, [cursor_row]
        mov bl, 80
        mul bl
        mov bl, [cursor_col]
        xor bh, bh
        add ax, bx
        shl ax, 1
        mov di, ax
        ret
; The next row; at the bottom the screen moves up a row and the last row is blank.
.line_feed:
        cmp byte [cursor_row], 24
        jae .scroll
        inc byte [cursor_row]
        ret
.scroll:
        push ds
        push si
        mov si, 160
        xor di, di
        mov cx, 24 * 80
        push es
        pop ds
        rep movsw
        mov ax, 0x0720
        mov cx, 80
        rep stosw
        pop si
        pop ds
        ret

; Text mode 3 (80 x 25, the BIOS clears the screen), then a blank screen in video memory.
clear_screen:
        mov ax, 0x0003
        int 0x10
        push es
        mov ax, 0xB800
        mov es, ax
        xor di, di
        mov ax, 0x0720
        mov cx, 25 * 80
        rep stosw
        pop es
        mov byte [cursor_row], 0
        mov byte [cursor_col], 0
        ret
%else
; AL to standard output through DOS.
put_char:
        mov dl, al
        mov ah, 0x02
        int 0x21
        ret
%endif

; ---- texts

pref3_name       db 'pref.scr', 0
pref4_name       db 'pref-4.scr', 0
msg_no_prefs     db ' Cannot open the preferences file', 0
msg_title        db 'SCORLAS 3.11 for SCORE (DOS stand-in)', 0
msg_hit_enter    db 'Hit ENTER to continue', 0
msg_main_menu    db 'm  Make EPS files', CR, LF, 'q  Quit', CR, LF, 'Choice: ', 0
msg_make_menu    db 'r  Read the file names from a list file', CR, LF, 'Choice: ', 0
msg_list_name    db 'Name of list file: ', 0
msg_list_shown   db 'List file read', 0
msg_list_missing db 'List file not found', 0
msg_go_on        db 'Hit ENTER to go on', 0
msg_options      db 'Option number and value, or g to go: ', 0
msg_converting   db 'Converting', 0
msg_file         db ' File ', 0
msg_not_found    db ' not found', 0
msg_output       db ' Output: ', 0
msg_from         db ' from ', 0
msg_cannot_write db ' Cannot write ', 0
msg_done         db ' Job done', 0
msg_print_other  db 'Print other files (Y/N)? ', 0
msg_leave        db 'Hit ENTER to leave SCORLAS', 0

eps_name         db 'TEST0000.EPS', 0

eps_head:
        db '%!PS-Adobe-2.0 EPSF-2.0', CR, LF
        db '%%Creator: SCORE 3.11 SCORLAS', CR, LF
        db '%%Title: '
eps_head_end:
eps_body:
        db ' ', CR, LF
        db '%%BoundingBox: 37 35 255 145', CR, LF
        db '%%DocumentFonts: (atend)', CR, LF
        db '%%EndComments', CR, LF
        db ' statusdict /setpage known {statusdict begin  792 1224 1 setpage end} if', CR, LF
        db '/m {moveto} def /l {lineto} def', CR, LF
        db '/size .0180 def', CR, LF
        db '/lmar 2100 def', CR, LF
        db '/bmar 2000 def', CR, LF
        db 'gsave size dup scale lmar bmar translate 8 setlinewidth', CR, LF
        db '-150 0 m', CR, LF
        db '12000 6000 l', CR, LF
        db 'stroke grestore', CR, LF
        db '%%Trailer', CR, LF
        db '%%DocumentFonts: Times-Roman', CR, LF
        db '%%EOF', CR, LF
eps_body_end:

mode             db 0
pages            db 1
last_cr          db 0
cursor_row       db 0
cursor_col       db 0
eps_count        dw 0
line_len         dw 0

code_end:

; ---- buffers, in the memory beyond the image
line_buf_size    equ 128
list_buf_size    equ 8192
absolute code_end
line_buf         resb line_buf_size
list_name        resb line_buf_size + 1
small_buf        resb 66
score_name       resb 64
list_buf         resb list_buf_size
